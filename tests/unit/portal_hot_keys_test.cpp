// The portal's side of global shortcuts that needs no bus: the trigger text a hot key
// asks for (the US name of the key's position and the modifier words), the shortcut ids
// the portal hands back, and the window host's choice of GDK backend and of the
// launch's activation token from the environment.
#include "platform/freedesktop/portal_hot_keys.hpp"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <optional>
#include <string>

#include "platform/gtk/session_environment.hpp"

namespace {

using tenquill::platform::kCarbonCommand;
using tenquill::platform::kCarbonControl;
using tenquill::platform::kCarbonOption;
using tenquill::platform::kCarbonShift;
using namespace tenquill::platform::freedesktop;

TEST(PortalTrigger, names_the_us_key_of_the_position_after_the_modifier_words) {
  struct Case {
    const char* name;
    std::uint32_t evdev_code;
    std::uint32_t carbon_modifiers;
    std::optional<std::string> trigger;
  };
  const Case cases[] = {
      {"the toggle", KEY_M, kCarbonShift | kCarbonCommand, "LOGO+SHIFT+m"},
      {"every modifier, in the fixed order", KEY_K, kCarbonShift | kCarbonControl | kCarbonOption | kCarbonCommand,
       "LOGO+CTRL+ALT+SHIFT+k"},
      {"punctuation by its keysym name", KEY_LEFTBRACE, kCarbonOption, "ALT+bracketleft"},
      {"a digit of the main block", KEY_1, kCarbonControl, "CTRL+1"},
      {"a function key alone", KEY_F5, 0, "F5"},
      {"a keypad digit by its digit", KEY_KP1, kCarbonControl, "CTRL+KP_1"},
      {"a keypad operator", KEY_KPPLUS, 0, "KP_Add"},
      {"a media key", KEY_PLAYPAUSE, kCarbonShift, "SHIFT+XF86AudioPlay"},
      {"a position with no key on the layout", 0x2F0, 0, std::nullopt},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(portal_trigger(row.evdev_code, row.carbon_modifiers), row.trigger);
  }
}

TEST(PortalShortcutId, round_trips_identifiers_and_refuses_other_ids) {
  for (std::uint32_t id : {0u, 31u, 0x2200001Fu, 0xFFFFFFFFu}) {
    EXPECT_EQ(hot_key_id_of(portal_shortcut_id(id)), id) << id;
  }
  EXPECT_EQ(portal_shortcut_id(0x2200001F), "hot-key-570425375");
  for (const char* other : {"", "hot-key-", "hot-key-x", "hot-key-012", "hot-key-4294967296", "hot-key-1 ",
                            "hot-key--1", "toggle", "HOT-KEY-1"}) {
    EXPECT_EQ(hot_key_id_of(other), std::nullopt) << other;
  }
}

TEST(GtkPlatformEnvironment, wayland_sessions_run_on_wayland_and_gdk_backend_decides) {
  struct Case {
    const char* name;
    const char* gdk_backend;
    const char* wayland_display;
    const char* display;
    const char* allowed;  // null: GDK chooses by itself
  };
  const Case cases[] = {
      {"wayland with xwayland", nullptr, "wayland-0", ":0", "wayland,x11"},
      {"wayland alone", nullptr, "wayland-0", nullptr, "wayland,x11"},
      {"x11 alone", nullptr, nullptr, ":0", "x11"},
      {"an empty WAYLAND_DISPLAY is unset", nullptr, "", ":0", "x11"},
      {"GDK_BACKEND decides", "x11", "wayland-0", ":0", nullptr},
      {"an empty GDK_BACKEND is unset", "", "wayland-0", ":0", "wayland,x11"},
      {"no display named", nullptr, nullptr, nullptr, nullptr},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const char* allowed = tenquill::platform::gtk::allowed_gdk_backends(row.gdk_backend, row.wayland_display, row.display);
    EXPECT_EQ(allowed == nullptr ? std::string("<none>") : std::string(allowed),
              row.allowed == nullptr ? std::string("<none>") : std::string(row.allowed));
  }
}

TEST(GtkPlatformEnvironment, the_activation_token_prefers_xdg_activation_over_the_startup_id) {
  EXPECT_EQ(tenquill::platform::gtk::activation_token_from_environment("wayland-token", "x11-id"), "wayland-token");
  EXPECT_EQ(tenquill::platform::gtk::activation_token_from_environment(nullptr, "x11-id"), "x11-id");
  EXPECT_EQ(tenquill::platform::gtk::activation_token_from_environment("", "x11-id"), "x11-id");
  EXPECT_EQ(tenquill::platform::gtk::activation_token_from_environment(nullptr, nullptr), "");
  EXPECT_EQ(tenquill::platform::gtk::activation_token_from_environment("", ""), "");
}

TEST(GtkPlatformEnvironment, a_linux_desktop_tells_linux_ctrl_and_the_title_bars_double_click) {
  using tenquill::platform::PrimaryModifier;
  using tenquill::platform::TitlebarDoubleClick;
  const std::pair<const char*, TitlebarDoubleClick> cases[] = {
      {"toggle-maximize", TitlebarDoubleClick::toggle_maximize},
      {"toggle-maximize-horizontally", TitlebarDoubleClick::toggle_maximize},
      {"toggle-maximize-vertically", TitlebarDoubleClick::toggle_maximize},
      {"minimize", TitlebarDoubleClick::minimize},
      {"none", TitlebarDoubleClick::none},
      {"lower", TitlebarDoubleClick::none},
      {"menu", TitlebarDoubleClick::none},
      {"", TitlebarDoubleClick::toggle_maximize},
      {"something-new", TitlebarDoubleClick::toggle_maximize},
  };
  for (const auto& [setting, action] : cases) {
    auto facts = tenquill::platform::gtk::linux_facts(setting);
    EXPECT_EQ(facts.os_name, "linux");
    EXPECT_EQ(facts.primary_modifier, PrimaryModifier::control);
    EXPECT_EQ(facts.titlebar_double_click, action) << setting;
    EXPECT_FALSE(facts.double_click_on_release);
  }
}

}  // namespace
