#include "services/global_shortcut/hot_key_manager.hpp"

#include <cassert>
#include <chrono>
#include <future>
#include <memory>

#include "support/log.hpp"

namespace tenquill::services {

using platform::HotKeyState;
using support::Error;
using support::Status;

HotKeyManager::HotKeyManager(platform::MainLoop& loop, platform::HotKeys& keys, Deliver deliver)
    : loop_(loop), keys_(keys), deliver_(std::move(deliver)) {
  TENQUILL_ASSERT_MAIN_THREAD(loop_);
  keys_.set_handler([this](std::uint32_t id, HotKeyState state) { deliver_(id, state); });
}

HotKeyManager::~HotKeyManager() {
  TENQUILL_ASSERT_MAIN_THREAD(loop_);
  keys_.set_handler(nullptr);
  std::map<std::uint32_t, ParsedShortcut> held;
  {
    std::lock_guard lock(hot_keys_mutex_);
    held = std::move(hot_keys_);
    held.merge(pending_);
    hot_keys_.clear();
    pending_.clear();
  }
  alive_.reset();  // answers from now on, the refusals of what is taken back below among them, are dropped
  for (const auto& [id, shortcut] : held) {
    support::drop_result(keys_.unregister_hot_key(id));  // going away: nothing is left to report a failure to
  }
  std::lock_guard lock(media_mutex_);
  if (tap_on_) keys_.stop_media_key_tap();
  media_.clear();
  tap_on_ = false;
}

Status HotKeyManager::on_main(const std::function<Status()>& work) {
  if (loop_.is_main_thread()) return work();
  auto answer = std::make_shared<std::promise<Status>>();
  std::future<Status> reply = answer->get_future();
  // Only the task holds the promise, so a task destroyed unrun breaks it. The caller
  // waits for the answer, so `work` may be captured by reference.
  if (!loop_.post([answer = std::move(answer), &work] { answer->set_value(work()); })) {
    return Error{platform::kLoopGone};
  }
  try {
    return reply.get();
  } catch (const std::future_error&) {
    return Error{kRequestDropped};  // the task was destroyed without running
  }
}

Status HotKeyManager::wait_for(const std::function<void(Registered)>& start) {
  auto answer = std::make_shared<std::promise<Status>>();
  std::future<Status> reply = answer->get_future();
  // The callback holds the promise: a callback dropped unanswered breaks it.
  auto begin = [answer = std::move(answer), &start]() mutable {
    start([answer = std::move(answer)](Status outcome) { answer->set_value(std::move(outcome)); });
  };
  if (loop_.is_main_thread()) {
    begin();
    bool answered = reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    assert(answered && "a registration that is answered later is not waited for on the main thread");
    if (!answered) return Error{kRequestDropped};
  } else if (!loop_.post(std::move(begin))) {
    return Error{platform::kLoopGone};
  }
  try {
    return reply.get();
  } catch (const std::future_error&) {
    return Error{kRequestDropped};  // the task or its callback was destroyed unanswered
  }
}

Status HotKeyManager::register_shortcut(const ParsedShortcut& shortcut) {
  return wait_for([&](Registered registered) { request_shortcut(shortcut, std::move(registered)); });
}

Status HotKeyManager::unregister_shortcuts(const std::vector<ParsedShortcut>& shortcuts) {
  return on_main([&]() -> Status {
    for (const auto& shortcut : shortcuts) {
      if (auto done = unregister_on_main(shortcut); !done) return done;
    }
    return {};
  });
}

bool HotKeyManager::media_tap_on() const {
  std::lock_guard lock(media_mutex_);
  return tap_on_;
}

void HotKeyManager::request_shortcut(const ParsedShortcut& shortcut, Registered registered, std::string description) {
  TENQUILL_ASSERT_MAIN_THREAD(loop_);
  if (auto available = keys_.available(); !available) {
    return registered(Error{"Unable to register hotkey: " + available.error().message});
  }
  if (platform::is_media_key(shortcut.key)) return registered(register_media_key(shortcut));
  if (!platform::has_hot_key(shortcut.key)) {
    return registered(
        Error{"Unable to register hotkey: Unknown scancode for " + std::string(key_code_name(shortcut.key))});
  }
  {
    std::lock_guard lock(hot_keys_mutex_);
    pending_[shortcut.id] = shortcut;
  }
  platform::HotKeyRequest request{platform::KeyChord{shortcut.key, shortcut.modifiers}, shortcut.id,
                                  shortcut.canonical_text(), std::move(description)};
  // Called without the lock: the answer may come at once, and takes it itself.
  keys_.request_hot_key(request, [this, alive = std::weak_ptr<const bool>(alive_), shortcut,
                                  registered = std::move(registered)](platform::HotKeyAnswer answer) {
    if (alive.expired()) return;  // the manager, and whoever asked, are gone
    {
      std::lock_guard lock(hot_keys_mutex_);
      pending_.erase(shortcut.id);
      if (answer.granted()) hot_keys_[shortcut.id] = shortcut;
    }
    if (answer.granted()) return registered({});
    registered(
        Error{"Unable to register hotkey: " +
              (answer.reason.empty() ? "RegisterEventHotKey failed for " + std::string(key_code_name(shortcut.key))
                                     : answer.reason)});
  });
}

Status HotKeyManager::register_media_key(const ParsedShortcut& shortcut) {
  std::lock_guard lock(media_mutex_);
  if (!media_.emplace(shortcut.id, shortcut).second) {
    return Error{"HotKey already registered: " + shortcut.description()};
  }
  bool started_now = false;
  if (!tap_on_) {
    auto started =
        keys_.start_media_key_tap([this](const platform::MediaKeyEvent& event) { return on_media_key(event); });
    if (!started) {
      // Not kept: a shortcut that never worked must not block a later attempt.
      support::log_debug("media key shortcut " + shortcut.description() + ": " + started.error().message);
      media_.erase(shortcut.id);
      return Error{"Failed to watch media key event"};
    }
    tap_on_ = true;
    started_now = true;
  }
  if (auto selected = keys_.select_media_keys(media_chords()); !selected) {
    support::log_debug("media key shortcut " + shortcut.description() + ": " + selected.error().message);
    media_.erase(shortcut.id);
    if (started_now) {
      keys_.stop_media_key_tap();
      tap_on_ = false;
    }
    return Error{"Failed to watch media key event"};
  }
  return {};
}

Status HotKeyManager::unregister_on_main(const ParsedShortcut& shortcut) {
  TENQUILL_ASSERT_MAIN_THREAD(loop_);
  if (platform::is_media_key(shortcut.key)) {
    std::lock_guard lock(media_mutex_);
    if (media_.erase(shortcut.id) == 0 || !tap_on_) return {};
    if (media_.empty()) {
      keys_.stop_media_key_tap();
      tap_on_ = false;
    } else {
      // Fewer keys than before: nothing new is taken, so only a vanished session fails,
      // and then the tap holds nothing anyway.
      support::drop_result(keys_.select_media_keys(media_chords()));
    }
    return {};
  }
  {
    std::lock_guard lock(hot_keys_mutex_);
    bool waiting = pending_.erase(shortcut.id) != 0;
    if (hot_keys_.erase(shortcut.id) == 0 && !waiting) return {};
  }
  // Without the lock: taking back a request not yet answered answers it (as refused).
  if (auto unregistered = keys_.unregister_hot_key(shortcut.id); !unregistered) {
    support::log_debug("global shortcut " + shortcut.description() + ": " + unregistered.error().message);
    return Error{"Failed to unregister hotkey: " + shortcut.description()};
  }
  return {};
}

std::vector<platform::KeyChord> HotKeyManager::media_chords() const {
  std::vector<platform::KeyChord> chords;
  for (const auto& [id, shortcut] : media_) chords.push_back(platform::KeyChord{shortcut.key, shortcut.modifiers});
  return chords;
}

platform::TapDecision HotKeyManager::on_media_key(const platform::MediaKeyEvent& event) {
  if (!platform::is_media_key(event.chord.key)) return platform::TapDecision::pass;
  auto shortcut = ParsedShortcut::make(event.chord.modifiers, event.chord.key);
  {
    std::lock_guard lock(media_mutex_);
    if (media_.count(shortcut.id) == 0) return platform::TapDecision::pass;
  }
  // Delivered without the media lock: delivery takes the registry's mutex, which is
  // always taken before this unit's.
  deliver_(shortcut.id, event.state);
  return platform::TapDecision::swallow;
}

}  // namespace tenquill::services
