#include "platform/headless/headless_services.hpp"

#include "support/log.hpp"

namespace tenquill::platform::headless {

using support::Result;
using support::Status;

void HeadlessHotKeys::request_hot_key(const HotKeyRequest& request, Answer answer) {
  requests_.push_back(request);
  if (answer_later) {
    if (waiting_.count(request.id) != 0 || table_.count(request.id) != 0) {
      return answer(HotKeyAnswer{HotKeyRefusal::taken, {}});
    }
    waiting_.emplace(request.id, std::make_pair(request, std::move(answer)));
    return;
  }
  if (refuse_with) return answer(*refuse_with);
  for (const auto& [existing_id, chord] : table_) {
    if (chord == request.chord) return answer(HotKeyAnswer{HotKeyRefusal::taken, {}});
  }
  table_[request.id] = request.chord;
  answer(HotKeyAnswer{});
}

bool HeadlessHotKeys::answer_waiting(std::uint32_t id, const HotKeyAnswer& answer) {
  auto found = waiting_.find(id);
  if (found == waiting_.end()) return false;
  auto [request, reply] = std::move(found->second);
  waiting_.erase(found);
  if (answer.granted()) table_[id] = request.chord;
  reply(answer);
  return true;
}

std::vector<std::uint32_t> HeadlessHotKeys::waiting() const {
  std::vector<std::uint32_t> ids;
  for (const auto& [id, entry] : waiting_) ids.push_back(id);
  return ids;
}

support::Status HeadlessHotKeys::unregister_hot_key(std::uint32_t id) {
  if (auto found = waiting_.find(id); found != waiting_.end()) {
    Answer reply = std::move(found->second.second);
    waiting_.erase(found);
    reply(HotKeyAnswer{HotKeyRefusal::failed, "taken back before it was answered"});
    return {};
  }
  if (refuse_unregister) return support::Error{*refuse_unregister};
  if (table_.erase(id) != 1) return support::Error{"no hot key holds this identifier"};
  return {};
}

support::Status HeadlessHotKeys::start_media_key_tap(MediaHandler handler) {
  if (refuse_media_tap) return support::Error{*refuse_media_tap};
  media_handler_ = std::move(handler);
  ++media_tap_starts_;
  return {};
}

support::Status HeadlessHotKeys::select_media_keys(const std::vector<KeyChord>& chords) {
  if (refuse_media_selection) return support::Error{*refuse_media_selection};
  selected_media_keys_ = chords;
  return {};
}

bool HeadlessHotKeys::press(const KeyChord& chord, HotKeyState state) {
  for (const auto& [id, held] : table_) {
    if (held == chord) {
      if (handler_) handler_(id, state);
      return true;
    }
  }
  return false;
}

std::optional<TapDecision> HeadlessHotKeys::press_media_key(const KeyChord& chord, HotKeyState state) {
  if (!media_handler_) return std::nullopt;
  return media_handler_(MediaKeyEvent{chord, state});
}

support::Status HeadlessWorkspace::reveal_items(const std::vector<std::string>& paths) {
  std::lock_guard lock(mutex_);
  calls_.push_back(paths);
  return {};
}

std::vector<std::vector<std::string>> HeadlessWorkspace::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

support::Status HeadlessLauncher::spawn_detached(const std::vector<std::string>& argv) {
  std::lock_guard lock(mutex_);
  if (start_failure_) return *start_failure_;
  calls_.push_back(Call{argv, false});
  return {};
}

support::Result<int> HeadlessLauncher::spawn_and_wait(const std::vector<std::string>& argv) {
  std::lock_guard lock(mutex_);
  if (start_failure_) return *start_failure_;
  calls_.push_back(Call{argv, true});
  // A non-zero exit status is still a successful result, because the program started; only
  // start_failure_ produces an error.
  return exit_status_;
}

std::vector<HeadlessLauncher::Call> HeadlessLauncher::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void HeadlessLauncher::set_exit_status(int status) {
  std::lock_guard lock(mutex_);
  exit_status_ = status;
}

void HeadlessLauncher::set_start_failure(std::optional<support::Error> failure) {
  std::lock_guard lock(mutex_);
  start_failure_ = std::move(failure);
}

Result<bool> HeadlessSchemeHandlers::register_if_unhandled(std::string_view scheme,
                                                           const SchemeHandlerProgram& handler) {
  std::lock_guard lock(mutex_);
  // try_emplace leaves an existing handler alone, so false means that the scheme had one already,
  // even an identical one.
  return handlers_.try_emplace(std::string(scheme), handler).second;
}

Status HeadlessSchemeHandlers::register_handler(std::string_view scheme, const SchemeHandlerProgram& handler) {
  std::lock_guard lock(mutex_);
  handlers_.insert_or_assign(std::string(scheme), handler);
  return {};
}

Status HeadlessSchemeHandlers::unregister_handler(std::string_view scheme, std::string_view identifier) {
  std::lock_guard lock(mutex_);
  // The identifier must match, so a scheme that another program has since taken over keeps its
  // handler. Finding nothing to remove is success.
  if (auto found = handlers_.find(scheme); found != handlers_.end() && found->second.identifier == identifier) {
    handlers_.erase(found);
  }
  return {};
}

Result<bool> HeadlessSchemeHandlers::is_registered(std::string_view scheme, const SchemeHandlerProgram& handler) const {
  std::lock_guard lock(mutex_);
  auto found = handlers_.find(scheme);
  // The program decides here, not the identifier that unregister_handler compares.
  return found != handlers_.end() && found->second.program == handler.program;
}

void HeadlessSchemeHandlers::set_handler(const std::string& scheme, std::optional<SchemeHandlerProgram> handler) {
  std::lock_guard lock(mutex_);
  if (handler) {
    handlers_.insert_or_assign(scheme, std::move(*handler));
  } else {
    handlers_.erase(scheme);
  }
}

std::optional<SchemeHandlerProgram> HeadlessSchemeHandlers::handler(const std::string& scheme) const {
  std::lock_guard lock(mutex_);
  auto found = handlers_.find(scheme);
  if (found == handlers_.end()) return std::nullopt;
  return found->second;
}

void HeadlessNotifications::post(std::function<void()> task) {
  if (loop_ != nullptr) (void)loop_->post(std::move(task));  // a loop that is gone has no one to tell
}

HeadlessNotificationRecord* HeadlessNotifications::open_record(NotificationId id) {
  for (auto& record : records_) {
    if (record.id == id && record.open) return &record;
  }
  return nullptr;
}

void HeadlessNotifications::show(NotificationId id, const DesktopNotification& notification) {
  if (service_missing) {
    if (!told_missing_) support::log_error("desktop notifications are not shown: no notification service");
    told_missing_ = true;
    post([this, id] {
      if (handlers_.ended) handlers_.ended(id, NotificationEnd::undelivered);
    });
    return;
  }
  // The one it replaces leaves the screen without an end of its own, as a server's
  // replacement does.
  if (notification.replaces) {
    if (auto* old = open_record(*notification.replaces)) old->open = false;
  }
  records_.push_back(HeadlessNotificationRecord{id, notification, true});
}

void HeadlessNotifications::close(NotificationId id) {
  auto* record = open_record(id);
  if (record == nullptr) return;
  record->open = false;
  post([this, id] {
    if (handlers_.ended) handlers_.ended(id, NotificationEnd::closed_by_shell);
  });
}

bool HeadlessNotifications::click(NotificationId id) {
  auto* record = open_record(id);
  if (record == nullptr) return false;
  // A click is the default action; the server then takes the notification away.
  record->open = false;
  if (handlers_.clicked) handlers_.clicked(id);
  if (handlers_.ended) handlers_.ended(id, NotificationEnd::dismissed);
  return true;
}

bool HeadlessNotifications::dismiss(NotificationId id) {
  auto* record = open_record(id);
  if (record == nullptr) return false;
  record->open = false;
  if (handlers_.ended) handlers_.ended(id, NotificationEnd::dismissed);
  return true;
}

void HeadlessPermissionPrompts::ask(const std::string& parent_label, const PermissionPrompt& prompt, Answer answer) {
  ++shown_;
  open_.emplace_back(HeadlessPromptRecord{parent_label, prompt}, std::move(answer));
}

std::vector<HeadlessPromptRecord> HeadlessPermissionPrompts::open() const {
  std::vector<HeadlessPromptRecord> records;
  for (const auto& [record, answer] : open_) records.push_back(record);
  return records;
}

bool HeadlessPermissionPrompts::answer_oldest(PermissionDecision decision) {
  if (open_.empty()) return false;
  Answer answer = std::move(open_.front().second);
  open_.erase(open_.begin());
  answer(decision);
  return true;
}

}  // namespace tenquill::platform::headless
