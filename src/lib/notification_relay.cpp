#include "lib/notification_relay.hpp"

#include "lib/main_window.hpp"
#include "support/utf8.hpp"

namespace tenquill::lib {

using platform::NotificationId;

namespace {

// Valid UTF-8 of at most `limit` bytes, cut between characters.
std::string bounded_text(const std::string& text) {
  std::string valid = support::utf8_lossy(text);
  if (valid.size() <= kMaxNotificationText) return valid;
  std::size_t end = 0;
  while (end < valid.size()) {
    std::size_t next = end + support::utf8_sequence_length(valid, end);
    if (next > kMaxNotificationText) break;
    end = next;
  }
  valid.resize(end);
  return valid;
}

std::optional<platform::Image> application_icon(const config::AppConfig& config) {
  if (!config.default_window_icon) return std::nullopt;
  const config::Icon& icon = *config.default_window_icon;
  // The embedded pixels live as long as the process.
  return platform::Image{icon.width, icon.height, platform::Pixels::of_static(icon.rgba)};
}

}  // namespace

NotificationRelay::NotificationRelay(const bridge::App& app, const std::string& hosted_url)
    : app_(app),
      hosted_origin_(platform::WebView::page_origin(hosted_url)),
      self_(std::make_shared<NotificationRelay*>(this)) {}

NotificationRelay::~NotificationRelay() {
  for (auto& [id, shown] : shown_) shown.page->set_on_closed(nullptr);
}

void NotificationRelay::start() {
  std::weak_ptr<NotificationRelay*> link = self_;
  app_.platform().desktop_notifications().set_handlers(
      platform::DesktopNotifications::Handlers{[link](NotificationId id) {
                                                 if (auto self = link.lock()) (*self)->clicked(id);
                                               },
                                               [link](NotificationId id, platform::NotificationEnd) {
                                                 if (auto self = link.lock()) (*self)->ended(id);
                                               }});
}

void NotificationRelay::show(std::shared_ptr<platform::PageNotification> page) {
  TENQUILL_ASSERT_MAIN_THREAD(app_.platform().main_loop());
  if (!page) return;
  if (page->origin() != hosted_origin_ || hosted_origin_ == "null") {
    page->close();  // the engine granted it to nobody else: end it, show nothing
    return;
  }
  auto& desktop = app_.platform().desktop_notifications();
  platform::DesktopNotification notification;
  notification.app_name = app_.config().product_name.value_or("tenquill");
  notification.icon = application_icon(app_.config());
  notification.title = bounded_text(page->title());
  notification.body = bounded_text(page->body());
  notification.tag = bounded_text(page->tag());
  // A newer notification of a tag takes the older one's place on the screen.
  if (!notification.tag.empty()) {
    for (auto entry = shown_.begin(); entry != shown_.end(); ++entry) {
      if (entry->second.tag != notification.tag) continue;
      notification.replaces = entry->first;
      entry->second.page->set_on_closed(nullptr);
      shown_.erase(entry);
      break;
    }
    for (auto entry = leaving_.begin(); !notification.replaces && entry != leaving_.end(); ++entry) {
      if (entry->second != notification.tag) continue;
      notification.replaces = entry->first;
      leaving_.erase(entry);
      break;
    }
  }
  if (!notification.replaces && shown_.size() >= kMaxShownNotifications) {
    NotificationId oldest = shown_.begin()->first;
    desktop.close(oldest);
    end_in_page(oldest);
  }
  NotificationId id = next_id_++;
  std::weak_ptr<NotificationRelay*> link = self_;
  page->set_on_closed([link, id] {
    if (auto self = link.lock()) (*self)->ended_by_page(id);
  });
  shown_.emplace(id, Shown{page, notification.tag});
  desktop.show(id, notification);
}

void NotificationRelay::clicked(NotificationId id) {
  auto found = shown_.find(id);
  if (found == shown_.end()) return;
  // The window comes back first, so that the page's handler runs in a shown window.
  focus_main_window(app_);
  std::shared_ptr<platform::PageNotification> page = found->second.page;
  page->clicked();
}

void NotificationRelay::ended(NotificationId id) {
  leaving_.erase(id);
  end_in_page(id);
}

void NotificationRelay::ended_by_page(NotificationId id) {
  auto found = shown_.find(id);
  if (found == shown_.end()) return;
  std::string tag = std::move(found->second.tag);
  shown_.erase(found);
  auto& desktop = app_.platform().desktop_notifications();
  if (tag.empty()) {
    desktop.close(id);
    return;
  }
  // Closed once the engine's current work is done, unless a newer one of its tag came.
  leaving_.emplace(id, std::move(tag));
  std::weak_ptr<NotificationRelay*> link = self_;
  bool posted = app_.platform().main_loop().post([link, id] {
    auto self = link.lock();
    if (self && (*self)->leaving_.erase(id) != 0) (*self)->app_.platform().desktop_notifications().close(id);
  });
  if (!posted) {
    leaving_.erase(id);
    desktop.close(id);
  }
}

void NotificationRelay::end_in_page(NotificationId id) {
  auto found = shown_.find(id);
  if (found == shown_.end()) return;
  std::shared_ptr<platform::PageNotification> page = std::move(found->second.page);
  shown_.erase(found);
  page->set_on_closed(nullptr);
  page->close();
}

}  // namespace tenquill::lib
