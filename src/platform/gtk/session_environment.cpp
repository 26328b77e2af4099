#include "platform/gtk/session_environment.hpp"

namespace tenquill::platform::gtk {
namespace {

bool is_set(const char* value) { return value != nullptr && *value != '\0'; }

}  // namespace

std::string activation_token_from_environment(const char* xdg_activation_token, const char* desktop_startup_id) {
  if (is_set(xdg_activation_token)) return xdg_activation_token;
  if (is_set(desktop_startup_id)) return desktop_startup_id;
  return {};
}

const char* allowed_gdk_backends(const char* gdk_backend, const char* wayland_display, const char* display) {
  if (is_set(gdk_backend)) return nullptr;
  // Tested before `display`, so a session that names both displays gets "wayland,x11".
  if (is_set(wayland_display)) return "wayland,x11";
  if (is_set(display)) return "x11";
  return nullptr;
}

PlatformFacts linux_facts(std::string_view titlebar_double_click) {
  PlatformFacts facts{"linux", PrimaryModifier::control, TitlebarDoubleClick::toggle_maximize, false,
                      GlobalKeysOwner::desktop};
  if (titlebar_double_click == "minimize") {
    facts.titlebar_double_click = TitlebarDoubleClick::minimize;
  } else if (titlebar_double_click == "none" || titlebar_double_click == "lower" || titlebar_double_click == "menu") {
    facts.titlebar_double_click = TitlebarDoubleClick::none;
  }
  return facts;
}

}  // namespace tenquill::platform::gtk
