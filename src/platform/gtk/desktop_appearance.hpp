// The desktop's light or dark appearance for the desktop backend: the freedesktop
// portal's `org.freedesktop.appearance` `color-scheme` where a portal answers, else
// GTK's own settings (the prefer-dark setting, or a theme whose name ends in "-dark").
// It follows both as they change and says when the result changes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include <gio/gio.h>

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
  static void on_bus(GObject* source, GAsyncResult* result, gpointer self);
  static void on_read(GObject* source, GAsyncResult* result, gpointer self);
  static void on_setting_changed(GDBusConnection* bus, const gchar* sender, const gchar* path, const gchar* interface,
                                 const gchar* signal, GVariant* parameters, gpointer self);
  static void on_gtk_setting(GObject* settings, GParamSpec* property, gpointer self);
  void set_color_scheme(GVariant* value);
  Theme current() const;
  void recompute();  // tells of a change

  const Changed changed_;
  GCancellable* cancellable_ = nullptr;  // ours: cancels the bus calls in flight when we go
  GDBusConnection* bus_ = nullptr;       // our reference, once connected
  guint subscription_ = 0;
  GtkSettings* settings_ = nullptr;      // the default screen's; not ours
  std::optional<std::uint32_t> color_scheme_;
  Theme theme_ = Theme::light;
};

}  // namespace tenquill::platform::gtk
