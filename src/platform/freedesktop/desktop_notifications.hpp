// Desktop notifications through the freedesktop notification service
// (org.freedesktop.Notifications on the session bus): Notify and CloseNotification,
// with the "default" action standing for a click, and its ActionInvoked,
// NotificationClosed and ActivationToken signals. Main thread only.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/desktop_notices.hpp"

namespace tenquill::platform::freedesktop {

class FreedesktopNotifications final : public DesktopNotifications {
 public:
  // `accept_token` receives the activation token the server hands over with a click,
  // before the click is reported, so that the window brought forward may take focus.
  explicit FreedesktopNotifications(std::function<void(std::string token)> accept_token);
  ~FreedesktopNotifications() override;
  FreedesktopNotifications(const FreedesktopNotifications&) = delete;
  FreedesktopNotifications& operator=(const FreedesktopNotifications&) = delete;

  // The desktop entry named in every notification (the application identifier).
  void set_desktop_entry(std::string entry) { desktop_entry_ = std::move(entry); }

  void set_handlers(Handlers handlers) override { handlers_ = std::move(handlers); }
  void show(NotificationId id, const DesktopNotification& notification) override;
  void close(NotificationId id) override;

 private:
  struct Entry {
    std::uint32_t server_id = 0;  // 0 until Notify answers
    bool close_when_shown = false;
  };
  struct Call;

  GDBusConnection* connection();
  static void on_notify_reply(GObject* source, GAsyncResult* result, gpointer call);
  static void on_signal(GDBusConnection* connection, const char* sender, const char* path, const char* interface,
                        const char* signal, GVariant* parameters, gpointer self);
  void notified(NotificationId id, std::optional<std::uint32_t> server_id, const std::string& failure);
  std::optional<NotificationId> shell_id(std::uint32_t server_id) const;
  void end(NotificationId id, NotificationEnd why);
  GVariant* icon_hint(const Image& icon);

  std::function<void(std::string)> accept_token_;
  std::string desktop_entry_;
  Handlers handlers_;
  GDBusConnection* connection_ = nullptr;  // our reference
  bool connection_failed_ = false;
  guint subscription_ = 0;
  bool told_failure_ = false;
  std::map<NotificationId, Entry> entries_;
  GVariant* icon_ = nullptr;  // the scaled icon of the last image, our reference
  const std::uint8_t* icon_source_ = nullptr;
  std::shared_ptr<FreedesktopNotifications*> self_;  // the calls' link back
};

}  // namespace tenquill::platform::freedesktop
