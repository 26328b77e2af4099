// The desktop's colour-scheme preference from the freedesktop portal's Settings
// interface (`org.freedesktop.appearance` `color-scheme`: 0 no preference, 1 dark,
// 2 light). The portal's bus name is watched without starting it: when the portal
// starts after the shell (at login, with launch at login on), or starts again, the
// value is read once it appears, and every SettingChanged of the key follows.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <gio/gio.h>

namespace tenquill::platform::freedesktop {

// Reads the value a portal sends: wrapped in one variant, by older portals in two.
// Nothing for a value of another type.
std::optional<std::uint32_t> color_scheme_of(GVariant* value);

// Main thread only.
class SettingsPortal {
 public:
  // Runs on the main thread with each value the portal tells, never inside the
  // constructor.
  using Changed = std::function<void(std::uint32_t color_scheme)>;

  explicit SettingsPortal(Changed changed);
  ~SettingsPortal();
  SettingsPortal(const SettingsPortal&) = delete;
  SettingsPortal& operator=(const SettingsPortal&) = delete;

 private:
  static void on_bus(GObject* source, GAsyncResult* result, gpointer self);
  static void on_appeared(GDBusConnection* bus, const gchar* name, const gchar* owner, gpointer self);
  static void on_vanished(GDBusConnection* bus, const gchar* name, gpointer self);
  static void on_read(GObject* source, GAsyncResult* result, gpointer self);
  static void on_setting_changed(GDBusConnection* bus, const gchar* sender, const gchar* path, const gchar* interface,
                                 const gchar* signal, GVariant* parameters, gpointer self);
  void tell(GVariant* value);
  void forget_owner();

  const Changed changed_;
  GCancellable* cancellable_ = nullptr;  // ours: cancels the bus calls in flight when we go
  GCancellable* read_ = nullptr;         // the read of the owner it was sent to
  GDBusConnection* bus_ = nullptr;       // our reference, once connected
  guint watch_ = 0;
  guint subscription_ = 0;  // SettingChanged of the present owner
};

}  // namespace tenquill::platform::freedesktop
