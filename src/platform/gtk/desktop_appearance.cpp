#include "platform/gtk/desktop_appearance.hpp"

#include <gtk/gtk.h>

#include <string>

#include "support/entry_guard.hpp"

namespace tenquill::platform::gtk {
namespace {

bool ends_with(std::string_view text, std::string_view end) {
  // The length test comes first because `substr` throws when its start lies past the end. For
  // "Adwaita-dark" (12) and "-dark" (5) the tail starts at 7 and matches.
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

// An explicit 1 or 2 from the portal overrides GTK. An empty optional compares unequal to both, so
// it falls through to GTK's settings just as 0 or an unknown number does. With 2 and a theme named
// "Adwaita-dark" the result is light; with 0 it is dark. The suffix match is case-sensitive.
Theme theme_for(std::optional<std::uint32_t> color_scheme, bool gtk_prefers_dark, std::string_view gtk_theme_name) {
  if (color_scheme == 1u) return Theme::dark;
  if (color_scheme == 2u) return Theme::light;
  return gtk_prefers_dark || ends_with(gtk_theme_name, "-dark") ? Theme::dark : Theme::light;
}

DesktopAppearance::DesktopAppearance(Changed changed) : changed_(std::move(changed)) {
  settings_ = gtk_settings_get_default();  // none without a display
  if (settings_ != nullptr) {
    for (const char* signal : {"notify::gtk-application-prefer-dark-theme", "notify::gtk-theme-name"}) {
      g_signal_connect(settings_, signal,
                       G_CALLBACK((support::c_entry<"GTK appearance setting", &DesktopAppearance::on_gtk_setting>)),
                       this);
    }
  }
  theme_ = current();
  portal_ = std::make_unique<freedesktop::SettingsPortal>([this](std::uint32_t color_scheme) {
    color_scheme_ = color_scheme;
    recompute();
  });
}

DesktopAppearance::~DesktopAppearance() {
  portal_.reset();
  if (settings_ != nullptr) g_signal_handlers_disconnect_by_data(settings_, this);
}

Theme DesktopAppearance::theme() const { return theme_; }

void DesktopAppearance::on_gtk_setting(GObject*, GParamSpec*, gpointer self) {
  static_cast<DesktopAppearance*>(self)->recompute();
}

Theme DesktopAppearance::current() const {
  gboolean prefers_dark = FALSE;
  gchar* theme_name = nullptr;
  if (settings_ != nullptr) {
    g_object_get(settings_, "gtk-application-prefer-dark-theme", &prefers_dark, "gtk-theme-name", &theme_name, nullptr);
  }
  // A null name becomes "" because a string_view cannot be built from a null pointer. The view
  // borrows `theme_name`, so it is freed only after the decision.
  Theme now = theme_for(color_scheme_, prefers_dark != FALSE, theme_name != nullptr ? theme_name : "");
  g_free(theme_name);
  return now;
}

void DesktopAppearance::recompute() {
  Theme now = current();
  if (now == theme_) return;
  // Stored before the callback runs, so a call to `theme()` from inside it already gets the new
  // value.
  theme_ = now;
  if (changed_) changed_(now);
}

}  // namespace tenquill::platform::gtk
