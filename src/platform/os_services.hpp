// Operating-system services behind the window host: hot keys, the media-key tap,
// the workspace (file manager) and the process launcher. Each is an interface with
// one implementation per backend; a backend that cannot do something answers with an
// error naming what is missing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform_types.hpp"
#include "support/result.hpp"

namespace tenquill::platform {

// Carbon modifier flags, the shape hot keys are registered in on every backend.
inline constexpr std::uint32_t kCarbonCommand = 0x0100;
inline constexpr std::uint32_t kCarbonShift = 0x0200;
inline constexpr std::uint32_t kCarbonOption = 0x0800;
inline constexpr std::uint32_t kCarbonControl = 0x1000;

// The media keys a tap reports, numbered as the system numbers their key types. Stop
// has no key type of its own there: its events are never taken as a media key.
enum class MediaKey : std::uint32_t {
  play_pause = 16,
  next_track = 17,
  previous_track = 18,
  fast_forward = 19,
  rewind = 20,
  stop = 0x7FFF,
};

// A system-defined event as the media-key tap sees it, in the shape the system hands
// it over. Subtype 8 carries a key: its type in bits 16 to 31 of `data1`, its state in
// bits 8 to 15 (0x0A while down, 0x0B once up). The tap's handler decodes it.
struct SystemDefinedEvent {
  std::int16_t subtype = 0;
  std::int64_t data1 = 0;
  std::uint64_t modifier_flags = 0;  // kEventFlag* bits
};

inline constexpr std::int16_t kAuxControlButtonsSubtype = 8;
inline constexpr std::int64_t kMediaKeyDown = 0x0A;
inline constexpr std::int64_t kMediaKeyUp = 0x0B;
inline constexpr std::uint64_t kEventFlagShift = std::uint64_t{1} << 17;
inline constexpr std::uint64_t kEventFlagControl = std::uint64_t{1} << 18;
inline constexpr std::uint64_t kEventFlagOption = std::uint64_t{1} << 19;
inline constexpr std::uint64_t kEventFlagCommand = std::uint64_t{1} << 20;

// The event of a media key pressed or released, for backends that learn of media keys
// already decoded (X key symbols, the headless driver).
inline SystemDefinedEvent media_key_event(MediaKey key, HotKeyState state, std::uint64_t modifier_flags = 0) {
  std::int64_t key_state = state == HotKeyState::pressed ? kMediaKeyDown : kMediaKeyUp;
  return SystemDefinedEvent{kAuxControlButtonsSubtype,
                            (static_cast<std::int64_t>(key) << 16) | (key_state << 8), modifier_flags};
}

// What the tap does with an event: hand it on to the system, or swallow it.
enum class TapDecision { pass, swallow };

// A media key with the Carbon modifier flags held with it: one media shortcut.
struct MediaKeyChord {
  MediaKey key = MediaKey::play_pause;
  std::uint32_t carbon_modifiers = 0;
  friend bool operator==(const MediaKeyChord&, const MediaKeyChord&) = default;
};

// Who answers a hot-key registration. `system`: the system grants or refuses it at
// once (X11 grabs, Carbon hot keys). `user`: the desktop binds it on the user's behalf
// and may ask first, so the answer comes later, may be a refusal the user chose, and
// the key the user finally presses may differ from the one asked for.
enum class HotKeyAuthority { system, user };

// One hot key to register: the key, its modifiers, the identifier its presses carry,
// and a description for desktops that show the user what they bind.
struct HotKeyRequest {
  std::uint32_t virtual_key_code = 0;
  std::uint32_t carbon_modifiers = 0;
  std::uint32_t id = 0;
  std::string description;
};

// The answer to a registration: granted (status 0), or refused with the system's
// non-zero status and, where the system says why in words, its reason.
struct HotKeyAnswer {
  int status = 0;
  std::string reason;
  bool granted() const { return status == 0; }
};

// System-wide hot keys. Main thread only.
class HotKeys {
 public:
  // Runs on the main thread, exactly once per request; it may run before
  // `request_hot_key` returns (a system that answers at once does so).
  using Answer = std::function<void(HotKeyAnswer answer)>;
  // Runs on the main thread for every press and release of a registered hot key.
  using Handler = std::function<void(std::uint32_t id, HotKeyState state)>;
  // Runs on the main thread for every media key pressed or released while the tap is on.
  using MediaHandler = std::function<void(MediaKey key, HotKeyState state)>;
  // Runs on the main thread for every system-defined event while the tap is on.
  using SystemEventHandler = std::function<TapDecision(const SystemDefinedEvent& event)>;

  virtual ~HotKeys() = default;
  // Whether this session offers system-wide keys at all; the error says what is
  // missing (for example a display server without global key grabs).
  virtual support::Status available() const { return {}; }
  virtual HotKeyAuthority authority() const { return HotKeyAuthority::system; }
  // Returns 0 on success, the system's non-zero status on refusal.
  virtual int register_hot_key(std::uint32_t virtual_key_code, std::uint32_t carbon_modifiers, std::uint32_t id) = 0;
  // Registers and answers through `answer`. Requests made one after another before the
  // loop turns may be answered together (a desktop that asks the user asks once). The
  // default answers at once with `register_hot_key`'s status.
  virtual void request_hot_key(const HotKeyRequest& request, Answer answer) {
    answer(HotKeyAnswer{register_hot_key(request.virtual_key_code, request.carbon_modifiers, request.id), {}});
  }
  // Takes the hot key back; a request not yet answered is answered as refused first.
  virtual int unregister_hot_key(std::uint32_t id) = 0;
  virtual void set_handler(Handler handler) = 0;
  // Starts listening for media keys, already decoded; fails when the system offers no tap.
  virtual support::Status start_media_key_tap(MediaHandler handler) = 0;
  // Stops either tap.
  virtual void stop_media_key_tap() = 0;
  // While a tap is on: the media shortcuts the shell has now, after every change. A
  // backend whose tap takes keys away from every other program (X11 key grabs) takes
  // only these, so that the other media keys stay with the user's music player; a tap
  // that sees every event and hands the others on (macOS) needs nothing more and keeps
  // this default. Fails when one of them cannot be taken; the tap then holds none of
  // the new ones and keeps those it held before.
  virtual support::Status select_media_keys(const std::vector<MediaKeyChord>& chords) {
    (void)chords;
    return {};
  }
  // Starts the tap in the system's own shape, which the shortcut service decodes. A
  // backend that learns of media keys already decoded keeps this default: each key
  // comes as its event without modifiers, and the decision is dropped because such a
  // backend has taken the key already.
  virtual support::Status start_system_event_tap(SystemEventHandler handler) {
    return start_media_key_tap([handler = std::move(handler)](MediaKey key, HotKeyState state) {
      (void)handler(media_key_event(key, state));  // see above: nothing to hand on
    });
  }
};

// The file manager. Any thread.
class Workspace {
 public:
  virtual ~Workspace() = default;
  // Shows the items selected in the file manager.
  virtual support::Status reveal_items(const std::vector<std::string>& paths) = 0;
};

// Starts programs. Any thread.
class Launcher {
 public:
  virtual ~Launcher() = default;
  // Starts the program in a session of its own and does not wait for it.
  virtual support::Status spawn_detached(const std::vector<std::string>& argv) = 0;
  // Starts the program and waits; returns its exit status.
  virtual support::Result<int> spawn_and_wait(const std::vector<std::string>& argv) = 0;
};

}  // namespace tenquill::platform
