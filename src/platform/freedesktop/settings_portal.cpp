#include "platform/freedesktop/settings_portal.hpp"

#include <string>

#include "platform/freedesktop/desktop_portal.hpp"
#include "support/entry_guard.hpp"
#include "support/log.hpp"

namespace tenquill::platform::freedesktop {
namespace {

constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearanceNamespace = "org.freedesktop.appearance";
constexpr const char* kColorSchemeKey = "color-scheme";
constexpr int kPortalTimeoutMs = 2000;

}  // namespace

std::optional<std::uint32_t> color_scheme_of(GVariant* value) {
  GVariant* inner = g_variant_ref(value);
  while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* next = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = next;
  }
  std::optional<std::uint32_t> scheme;
  if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) scheme = g_variant_get_uint32(inner);
  g_variant_unref(inner);
  return scheme;
}

SettingsPortal::SettingsPortal(Changed changed) : changed_(std::move(changed)) {
  cancellable_ = g_cancellable_new();
  g_bus_get(G_BUS_TYPE_SESSION, cancellable_,
            support::c_entry<"session bus for the settings portal", &SettingsPortal::on_bus>, this);
}

SettingsPortal::~SettingsPortal() {
  g_cancellable_cancel(cancellable_);  // the callbacks in flight then leave `this` alone
  g_object_unref(cancellable_);
  forget_owner();
  if (watch_ != 0) g_bus_unwatch_name(watch_);
  if (bus_ != nullptr) g_object_unref(bus_);
}

void SettingsPortal::on_bus(GObject*, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (bus == nullptr) {
    // Cancelled (we are gone), or no session bus: the toolkit's settings are all there is.
    g_error_free(error);
    return;
  }
  auto& portal = *static_cast<SettingsPortal*>(self);
  portal.bus_ = bus;
  portal.watch_ = g_bus_watch_name_on_connection(
      bus, kPortalName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      support::c_entry<"settings portal appeared", &SettingsPortal::on_appeared>,
      support::c_entry<"settings portal vanished", &SettingsPortal::on_vanished>, self, nullptr);
}

void SettingsPortal::on_appeared(GDBusConnection* bus, const gchar*, const gchar* owner, gpointer self) {
  auto& portal = *static_cast<SettingsPortal*>(self);
  portal.forget_owner();
  // Signals of this owner only: a program that takes the name later is another owner.
  portal.subscription_ = g_dbus_connection_signal_subscribe(
      bus, owner, kSettingsInterface, "SettingChanged", kPortalPath, kAppearanceNamespace, G_DBUS_SIGNAL_FLAGS_NONE,
      support::c_entry<"portal SettingChanged", &SettingsPortal::on_setting_changed>, self, nullptr);
  portal.read_ = g_cancellable_new();
  g_dbus_connection_call(bus, owner, kPortalPath, kSettingsInterface, "Read",
                         g_variant_new("(ss)", kAppearanceNamespace, kColorSchemeKey), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, kPortalTimeoutMs, portal.read_,
                         support::c_entry<"portal color-scheme read", &SettingsPortal::on_read>, self);
}

void SettingsPortal::on_vanished(GDBusConnection*, const gchar*, gpointer self) {
  // The last value it told stays the desktop's preference until another owner tells one.
  static_cast<SettingsPortal*>(self)->forget_owner();
}

void SettingsPortal::forget_owner() {
  if (read_ != nullptr) {
    g_cancellable_cancel(read_);
    g_object_unref(read_);
    read_ = nullptr;
  }
  if (subscription_ != 0 && bus_ != nullptr) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
  subscription_ = 0;
}

void SettingsPortal::on_read(GObject* source, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply == nullptr) {
    // Cancelled (the owner went, or we did), or a portal without the setting.
    if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      support::log_debug(std::string("the settings portal has no colour scheme: ") + error->message);
    }
    g_error_free(error);
    return;
  }
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  static_cast<SettingsPortal*>(self)->tell(value);
  g_variant_unref(value);
  g_variant_unref(reply);
}

void SettingsPortal::on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                        GVariant* parameters, gpointer self) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const gchar* space = nullptr;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
  if (g_strcmp0(space, kAppearanceNamespace) == 0 && g_strcmp0(key, kColorSchemeKey) == 0) {
    static_cast<SettingsPortal*>(self)->tell(value);
  }
  g_variant_unref(value);
}

void SettingsPortal::tell(GVariant* value) {
  auto scheme = color_scheme_of(value);
  if (scheme && changed_) changed_(*scheme);
}

}  // namespace tenquill::platform::freedesktop
