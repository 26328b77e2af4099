// The desktop's light or dark appearance for the desktop backend: the freedesktop
// portal's `color-scheme` where a portal tells one (settings_portal.hpp), else GTK's
// own settings (the prefer-dark setting, or a theme whose name ends in "-dark"). It
// follows both as they change, a portal that starts late included, and says when the
// result changes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include <glib-object.h>

#include "platform/freedesktop/settings_portal.hpp"
#include "platform/platform_types.hpp"

typedef struct _GtkSettings GtkSettings;

namespace tenquill::platform::gtk {

// The appearance from the portal's color-scheme (0 no preference, 1 dark, 2 light),
// when there is one, and GTK's settings. Pure.
Theme theme_for(std::optional<std::uint32_t> color_scheme, bool gtk_prefers_dark, std::string_view gtk_theme_name);

// Main thread only.
class DesktopAppearance {
 public:
  // Runs on the main thread when the appearance changes, never before the first loop
  // iteration.
  using Changed = std::function<void(Theme theme)>;

  explicit DesktopAppearance(Changed changed);
  ~DesktopAppearance();
  DesktopAppearance(const DesktopAppearance&) = delete;
  DesktopAppearance& operator=(const DesktopAppearance&) = delete;

  Theme theme() const;

 private:
  static void on_gtk_setting(GObject* settings, GParamSpec* property, gpointer self);
  Theme current() const;
  void recompute();  // tells of a change

  const Changed changed_;
  GtkSettings* settings_ = nullptr;  // the default screen's; not ours
  std::optional<std::uint32_t> color_scheme_;
  Theme theme_ = Theme::light;
  std::unique_ptr<freedesktop::SettingsPortal> portal_;  // last: it calls back into the above
};

}  // namespace tenquill::platform::gtk
