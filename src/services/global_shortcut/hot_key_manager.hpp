// What the service holds with the operating system: ordinary keys as hot keys (the
// physical key, the modifier set and the shortcut's identifier) and media keys through
// the media-key tap, which is on exactly while at least one media shortcut is registered.
//
// A registration is answered through a callback: at once where the system answers at
// once (X11 grabs), later where the desktop binds shortcuts for the user and may ask
// first (the desktop portal on Wayland). Nothing waits on the main loop for such an
// answer.
//
// The system's hot keys are main-thread only. Every operation here runs on the main
// thread: called from another thread it is posted to the main loop and waited for.
// The records have mutexes of their own; a caller holding the shortcut registry's
// mutex takes them after it, never the other way round.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/main_loop.hpp"
#include "platform/os_services.hpp"
#include "services/global_shortcut/accelerator.hpp"
#include "support/result.hpp"

namespace tenquill::services {

// The text of a request that the main loop accepted and then dropped unanswered.
inline constexpr const char* kRequestDropped = "receiving on a closed channel";

class HotKeyManager {
 public:
  // Runs on the main thread for every press and release of a registered shortcut.
  using Deliver = std::function<void(std::uint32_t id, platform::HotKeyState state)>;

  // Main thread. Installs the hot-key event handler; `deliver` is not called before
  // this returns. `keys` and `loop` must outlive the manager.
  HotKeyManager(platform::MainLoop& loop, platform::HotKeys& keys, Deliver deliver);
  // Main thread. Unregisters every hot key still held, removes the event handler and
  // stops the media-key tap.
  ~HotKeyManager();
  HotKeyManager(const HotKeyManager&) = delete;
  HotKeyManager& operator=(const HotKeyManager&) = delete;

  // Runs on the main thread, exactly once per registration, with its outcome; it may
  // run before the call that asked returns.
  using Registered = std::function<void(support::Status outcome)>;

  // Main thread. Registers one shortcut with the system; `registered` hears the outcome.
  // `description` is what a desktop that shows its bindings calls the shortcut; empty,
  // the backend names its keys in the desktop's notation.
  // Errors: "Unable to register hotkey: Unknown scancode for {}" (a key without a hot
  // key, see `platform::has_hot_key`),
  // "Unable to register hotkey: RegisterEventHotKey failed for {}" (refused),
  // "Unable to register hotkey: {}" with the desktop's reason when it says why, or the
  // backend's when it has no hot keys at all, and for media keys "HotKey already
  // registered: {}" and "Failed to watch media key event". Unregistering the shortcut
  // before the answer comes answers it as refused.
  void request_shortcut(const ParsedShortcut& shortcut, Registered registered, std::string description = {});

  // Any thread. Runs `start` on the main thread with a `Registered` callback and waits
  // for its outcome. On the main thread only for an outcome that comes at once (hot
  // keys whose authority is the system): the main loop cannot be waited on from inside
  // it. Fails with the hand-off errors of `on_main`, and with "receiving on a closed
  // channel" when the answer is dropped.
  support::Status wait_for(const std::function<void(Registered)>& start);

  // Any thread: `request_shortcut`, waited for as `wait_for` says.
  support::Status register_shortcut(const ParsedShortcut& shortcut);

  // Any thread, one request to the main thread for the whole list. Unregisters in
  // order and stops at the first failure: "Failed to unregister hotkey: {}". A
  // shortcut that is not held succeeds.
  support::Status unregister_shortcuts(const std::vector<ParsedShortcut>& shortcuts);

  // Any thread. Runs `work` on the main thread and returns its result: at once on the
  // main thread, otherwise posted and waited for. Fails with the loop's own text when
  // the task cannot be posted, and with "receiving on a closed channel" when the loop
  // drops it unrun.
  support::Status on_main(const std::function<support::Status()>& work);

  // Any thread. Whether the tap is on now.
  bool media_tap_on() const;

 private:
  support::Status register_media_key(const ParsedShortcut& shortcut);
  support::Status unregister_on_main(const ParsedShortcut& shortcut);
  // The media set as the tap's selection; media_mutex_ held.
  std::vector<platform::KeyChord> media_chords() const;
  platform::TapDecision on_media_key(const platform::MediaKeyEvent& event);

  platform::MainLoop& loop_;
  platform::HotKeys& keys_;
  const Deliver deliver_;

  std::mutex hot_keys_mutex_;                         // guards hot_keys_, pending_
  std::map<std::uint32_t, ParsedShortcut> hot_keys_;  // by identifier, which is also the system's reference
  std::map<std::uint32_t, ParsedShortcut> pending_;   // asked for, not yet answered

  mutable std::mutex media_mutex_;                 // guards media_, tap_on_
  std::map<std::uint32_t, ParsedShortcut> media_;  // the media set, by identifier
  bool tap_on_ = false;

  // Expires with the manager: an answer that comes after it is dropped.
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

}  // namespace tenquill::services
