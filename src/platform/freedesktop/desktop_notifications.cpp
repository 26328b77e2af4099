#include "platform/freedesktop/desktop_notifications.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "support/entry_guard.hpp"
#include "support/log.hpp"

namespace tenquill::platform::freedesktop {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr const char* kDefaultAction = "default";
constexpr int kIconPixels = 128;  // the largest a notification shows; far less than the window icon
constexpr int kNotifyTimeoutMs = 25000;

// D-Bus strings are UTF-8; the core hands valid text, this keeps a fault from aborting.
std::string valid_utf8(const std::string& text) {
  char* valid = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
  std::string result = valid;
  g_free(valid);
  return result;
}

}  // namespace

struct FreedesktopNotifications::Call {
  std::weak_ptr<FreedesktopNotifications*> owner;
  NotificationId id;
};

FreedesktopNotifications::FreedesktopNotifications(std::function<void(std::string token)> accept_token)
    : accept_token_(std::move(accept_token)), self_(std::make_shared<FreedesktopNotifications*>(this)) {}

FreedesktopNotifications::~FreedesktopNotifications() {
  if (connection_ != nullptr) {
    if (subscription_ != 0) g_dbus_connection_signal_unsubscribe(connection_, subscription_);
    g_object_unref(connection_);
  }
  if (icon_ != nullptr) g_variant_unref(icon_);
}

GDBusConnection* FreedesktopNotifications::connection() {
  if (connection_ != nullptr || connection_failed_) return connection_;
  GError* error = nullptr;
  connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (connection_ == nullptr) {
    connection_failed_ = true;
    support::log_error(std::string("desktop notifications are not shown: no session bus: ") +
                       (error != nullptr ? error->message : "unknown error"));
    told_failure_ = true;
    if (error != nullptr) g_error_free(error);
    return nullptr;
  }
  subscription_ = g_dbus_connection_signal_subscribe(
      connection_, kService, kInterface, nullptr, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      support::c_entry<"notification signal", &FreedesktopNotifications::on_signal>, this, nullptr);
  return connection_;
}

GVariant* FreedesktopNotifications::icon_hint(const Image& icon) {
  const std::uint8_t* pixels = icon.rgba.data();
  if (icon_ != nullptr && icon_source_ == pixels) return icon_;
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() < std::size_t{icon.width} * icon.height * 4)
    return nullptr;
  GdkPixbuf* full =
      gdk_pixbuf_new_from_data(pixels, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                               static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr);
  int width = std::min<int>(kIconPixels, static_cast<int>(icon.width));
  int height = std::max(1, static_cast<int>(static_cast<double>(icon.height) * width / icon.width));
  GdkPixbuf* scaled = gdk_pixbuf_scale_simple(full, width, height, GDK_INTERP_BILINEAR);
  g_object_unref(full);
  if (scaled == nullptr) return nullptr;
  int stride = gdk_pixbuf_get_rowstride(scaled);
  gsize size = static_cast<gsize>(stride) * static_cast<gsize>(height);
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, gdk_pixbuf_read_pixels(scaled), size, 1);
  if (icon_ != nullptr) g_variant_unref(icon_);
  icon_ = g_variant_ref_sink(g_variant_new("(iiibii@ay)", width, height, stride, TRUE, 8, 4, bytes));
  icon_source_ = pixels;
  g_object_unref(scaled);
  return icon_;
}

void FreedesktopNotifications::show(NotificationId id, const DesktopNotification& notification) {
  GDBusConnection* bus = connection();
  if (bus == nullptr) {
    end(id, NotificationEnd::undelivered);
    return;
  }
  std::uint32_t replaces = 0;
  if (notification.replaces) {
    auto old = entries_.find(*notification.replaces);
    if (old != entries_.end()) {
      replaces = old->second.server_id;
      entries_.erase(old);  // the server reuses its number for the new one
    }
  }
  entries_[id] = Entry{};
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&actions, "s", kDefaultAction);
  g_variant_builder_add(&actions, "s", "Open");
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (!desktop_entry_.empty()) {
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(valid_utf8(desktop_entry_).c_str()));
  }
  if (notification.icon) {
    if (GVariant* image = icon_hint(*notification.icon)) g_variant_builder_add(&hints, "{sv}", "image-data", image);
  }
  GVariant* parameters = g_variant_new("(susssasa{sv}i)", valid_utf8(notification.app_name).c_str(), replaces, "",
                                       valid_utf8(notification.title).c_str(), valid_utf8(notification.body).c_str(),
                                       &actions, &hints, -1);
  g_dbus_connection_call(bus, kService, kPath, kInterface, "Notify", parameters, G_VARIANT_TYPE("(u)"),
                         G_DBUS_CALL_FLAGS_NONE, kNotifyTimeoutMs, nullptr,
                         support::c_entry<"notification reply", &FreedesktopNotifications::on_notify_reply>,
                         new Call{self_, id});
}

void FreedesktopNotifications::on_notify_reply(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Call> call(static_cast<Call*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  std::optional<std::uint32_t> server_id;
  std::string failure;
  if (reply != nullptr) {
    std::uint32_t number = 0;
    g_variant_get(reply, "(u)", &number);
    server_id = number;
    g_variant_unref(reply);
  } else {
    failure = error != nullptr ? error->message : "no answer";
  }
  if (error != nullptr) g_error_free(error);
  if (auto owner = call->owner.lock()) (*owner)->notified(call->id, server_id, failure);
}

void FreedesktopNotifications::notified(NotificationId id, std::optional<std::uint32_t> server_id,
                                        const std::string& failure) {
  auto entry = entries_.find(id);
  if (!server_id) {
    if (!told_failure_) support::log_error("desktop notifications are not shown: " + failure);
    told_failure_ = true;
    if (entry != entries_.end()) end(id, NotificationEnd::undelivered);
    return;
  }
  if (entry == entries_.end()) return;
  entry->second.server_id = *server_id;
  if (entry->second.close_when_shown) close(id);
}

void FreedesktopNotifications::close(NotificationId id) {
  auto entry = entries_.find(id);
  if (entry == entries_.end()) return;
  if (entry->second.server_id == 0) {
    entry->second.close_when_shown = true;
    return;
  }
  if (connection_ != nullptr) {
    g_dbus_connection_call(connection_, kService, kPath, kInterface, "CloseNotification",
                           g_variant_new("(u)", entry->second.server_id), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                           nullptr, nullptr);
  }
  // The server's NotificationClosed answers it; one that stays silent must not keep the
  // entry, so it ends here.
  end(id, NotificationEnd::closed_by_shell);
}

std::optional<NotificationId> FreedesktopNotifications::shell_id(std::uint32_t server_id) const {
  if (server_id == 0) return std::nullopt;
  for (const auto& [id, entry] : entries_) {
    if (entry.server_id == server_id) return id;
  }
  return std::nullopt;
}

void FreedesktopNotifications::end(NotificationId id, NotificationEnd why) {
  if (entries_.erase(id) == 0) return;
  // Never inside the call that caused it: the handler may show or close another.
  std::weak_ptr<FreedesktopNotifications*> link = self_;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(data));
        (*task)();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>([link, id, why] {
        auto self = link.lock();
        if (self && (*self)->handlers_.ended) (*self)->handlers_.ended(id, why);
      }),
      nullptr);
}

void FreedesktopNotifications::on_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                                         GVariant* parameters, gpointer data) {
  auto& self = *static_cast<FreedesktopNotifications*>(data);
  std::string name = signal != nullptr ? signal : "";
  if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    std::uint32_t server_id = 0;
    const char* action = nullptr;
    g_variant_get(parameters, "(u&s)", &server_id, &action);
    auto id = self.shell_id(server_id);
    if (id && std::string_view(action) == kDefaultAction && self.handlers_.clicked) self.handlers_.clicked(*id);
  } else if (name == "ActivationToken" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    std::uint32_t server_id = 0;
    const char* token = nullptr;
    g_variant_get(parameters, "(u&s)", &server_id, &token);
    if (self.shell_id(server_id) && self.accept_token_ && token != nullptr && *token != '\0') self.accept_token_(token);
  } else if (name == "NotificationClosed" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    std::uint32_t server_id = 0;
    std::uint32_t reason = 0;
    g_variant_get(parameters, "(uu)", &server_id, &reason);
    if (auto id = self.shell_id(server_id)) {
      self.end(*id, reason == 1 ? NotificationEnd::expired : NotificationEnd::dismissed);
    }
  }
}

}  // namespace tenquill::platform::freedesktop
