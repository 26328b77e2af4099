#include "platform/gtk/desktop_appearance.hpp"

#include <gtk/gtk.h>

#include <string>

#include "platform/freedesktop/desktop_portal.hpp"
#include "support/entry_guard.hpp"

namespace tenquill::platform::gtk {
namespace {

constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearanceNamespace = "org.freedesktop.appearance";
constexpr const char* kColorSchemeKey = "color-scheme";
constexpr int kPortalTimeoutMs = 2000;

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The portal wraps the value in one variant, older ones in two.
GVariant* unwrap(GVariant* value) {
  GVariant* inner = g_variant_ref(value);
  while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* next = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = next;
  }
  return inner;
}

}  // namespace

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
  // The portal is asked without starting it: a desktop that has one runs it already.
  cancellable_ = g_cancellable_new();
  g_bus_get(G_BUS_TYPE_SESSION, cancellable_, support::c_entry<"session bus for the appearance", &DesktopAppearance::on_bus>,
            this);
}

DesktopAppearance::~DesktopAppearance() {
  g_cancellable_cancel(cancellable_);  // the callbacks in flight then leave `this` alone
  g_object_unref(cancellable_);
  if (settings_ != nullptr) g_signal_handlers_disconnect_by_data(settings_, this);
  if (bus_ != nullptr) {
    if (subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
    g_object_unref(bus_);
  }
}

Theme DesktopAppearance::theme() const { return theme_; }

void DesktopAppearance::on_bus(GObject*, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (bus == nullptr) {
    // Cancelled (we are gone), or no session bus: GTK's settings are all there is.
    g_error_free(error);
    return;
  }
  auto& appearance = *static_cast<DesktopAppearance*>(self);
  appearance.bus_ = bus;
  appearance.subscription_ = g_dbus_connection_signal_subscribe(
      bus, freedesktop::kPortalName, kSettingsInterface, "SettingChanged", freedesktop::kPortalPath, kAppearanceNamespace,
      G_DBUS_SIGNAL_FLAGS_NONE,
      support::c_entry<"portal SettingChanged", &DesktopAppearance::on_setting_changed>, self, nullptr);
  g_dbus_connection_call(bus, freedesktop::kPortalName, freedesktop::kPortalPath, kSettingsInterface, "Read",
                         g_variant_new("(ss)", kAppearanceNamespace, kColorSchemeKey), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, kPortalTimeoutMs, appearance.cancellable_,
                         support::c_entry<"portal color-scheme read", &DesktopAppearance::on_read>, self);
}

void DesktopAppearance::on_read(GObject* source, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply == nullptr) {
    // Cancelled, no portal, or one without the setting: nothing to add to GTK's.
    g_error_free(error);
    return;
  }
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  static_cast<DesktopAppearance*>(self)->set_color_scheme(value);
  g_variant_unref(value);
  g_variant_unref(reply);
}

void DesktopAppearance::on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                           GVariant* parameters, gpointer self) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const gchar* space = nullptr;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
  if (g_strcmp0(space, kAppearanceNamespace) == 0 && g_strcmp0(key, kColorSchemeKey) == 0) {
    static_cast<DesktopAppearance*>(self)->set_color_scheme(value);
  }
  g_variant_unref(value);
}

void DesktopAppearance::on_gtk_setting(GObject*, GParamSpec*, gpointer self) {
  static_cast<DesktopAppearance*>(self)->recompute();
}

void DesktopAppearance::set_color_scheme(GVariant* value) {
  GVariant* inner = unwrap(value);
  if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) color_scheme_ = g_variant_get_uint32(inner);
  g_variant_unref(inner);
  recompute();
}

Theme DesktopAppearance::current() const {
  gboolean prefers_dark = FALSE;
  gchar* theme_name = nullptr;
  if (settings_ != nullptr) {
    g_object_get(settings_, "gtk-application-prefer-dark-theme", &prefers_dark, "gtk-theme-name", &theme_name, nullptr);
  }
  Theme now = theme_for(color_scheme_, prefers_dark != FALSE, theme_name != nullptr ? theme_name : "");
  g_free(theme_name);
  return now;
}

void DesktopAppearance::recompute() {
  Theme now = current();
  if (now == theme_) return;
  theme_ = now;
  if (changed_) changed_(now);
}

}  // namespace tenquill::platform::gtk
