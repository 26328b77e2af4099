// The hosted page's notifications on the desktop: each one the page shows appears as a
// desktop notification with the application's name and icon, its title, body and tag;
// a click on it brings the main window back (as the tray's "Show" does) and reaches the
// page's `click` event; the page's close() and the desktop's closing both end it. Only
// the hosted origin's notifications are shown. Main thread only.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include "bridge/app.hpp"
#include "platform/desktop_notices.hpp"

namespace tenquill::lib {

// Notifications kept on the screen at once; a newer one ends the oldest. Titles and
// bodies are cut to a length a notification can show.
inline constexpr std::size_t kMaxShownNotifications = 64;
inline constexpr std::size_t kMaxNotificationText = 4096;

class NotificationRelay {
 public:
  // `hosted_url`: the address whose origin may notify.
  NotificationRelay(const bridge::App& app, const std::string& hosted_url);
  ~NotificationRelay();
  NotificationRelay(const NotificationRelay&) = delete;
  NotificationRelay& operator=(const NotificationRelay&) = delete;

  // Installs the desktop's handlers; main thread, before the first notification.
  void start();
  void show(std::shared_ptr<platform::PageNotification> notification);

 private:
  struct Shown {
    std::shared_ptr<platform::PageNotification> page;
    std::string tag;
  };
  void clicked(platform::NotificationId id);
  void ended(platform::NotificationId id);
  void end_in_page(platform::NotificationId id);
  void ended_by_page(platform::NotificationId id);

  const bridge::App& app_;
  const std::string hosted_origin_;
  std::map<platform::NotificationId, Shown> shown_;  // in the order shown: ids only grow
  // Those of a tag the page ended, still on the screen until the loop comes round: the
  // engine ends the older one of a tag just before it shows the newer one, which then
  // takes its place instead of closing it and showing another.
  std::map<platform::NotificationId, std::string> leaving_;
  platform::NotificationId next_id_ = 1;
  std::shared_ptr<NotificationRelay*> self_;  // the handlers' link back
};

}  // namespace tenquill::lib
