// Operating-system services behind the window host: hot keys, the media-key tap,
// the workspace (file manager) and the process launcher. Each is an interface with
// one implementation per backend; a backend that cannot do something answers with an
// error naming what is missing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/physical_keys.hpp"
#include "platform/platform_types.hpp"
#include "support/result.hpp"

namespace tenquill::platform {

// What the tap does with a media key: hand it on to the other programs, or swallow it.
enum class TapDecision { pass, swallow };

// A media key pressed or released with the modifiers held with it, as the media-key tap
// reports it.
struct MediaKeyEvent {
  KeyChord chord;
  HotKeyState state = HotKeyState::pressed;
};

// Who answers a hot-key registration. `system`: the system grants or refuses it at
// once (X11 grabs). `user`: the desktop binds it on the user's behalf and may ask
// first, so the answer comes later, may be a refusal the user chose, and the key the
// user finally presses may differ from the one asked for.
enum class HotKeyAuthority { system, user };

// One hot key to register: its physical key and modifiers, the identifier its presses
// carry, the shortcut's name in the shell's messages and logs (its canonical text), and
// what desktops that show the user what they bind call it. An empty description leaves
// that to the backend, which writes the keys in the desktop's own notation.
struct HotKeyRequest {
  KeyChord chord;
  std::uint32_t id = 0;
  std::string name;
  std::string description;
};

// Why a registration was refused: another program (or this one) holds the keys
// already, the backend has no such key, or the system or the desktop said no.
enum class HotKeyRefusal { none, taken, invalid, failed };

// The answer to a registration: granted, or refused and, where the system or the
// desktop says why in words, its reason.
struct HotKeyAnswer {
  HotKeyRefusal refusal = HotKeyRefusal::none;
  std::string reason;
  bool granted() const { return refusal == HotKeyRefusal::none; }
};

// System-wide hot keys. Main thread only.
class HotKeys {
 public:
  // Runs on the main thread, exactly once per request; it may run before
  // `request_hot_key` returns (a system that answers at once does so).
  using Answer = std::function<void(HotKeyAnswer answer)>;
  // Runs on the main thread for every press and release of a registered hot key.
  using Handler = std::function<void(std::uint32_t id, HotKeyState state)>;
  // Runs on the main thread for every media key pressed or released while the tap is
  // on; says whether the key is the shell's (swallowed) or handed on. A tap that has
  // taken the key from every other program already drops the decision.
  using MediaHandler = std::function<TapDecision(const MediaKeyEvent& event)>;

  virtual ~HotKeys() = default;
  // Whether this session offers system-wide keys at all; the error says what is
  // missing (for example a display server without global key grabs).
  virtual support::Status available() const { return {}; }
  virtual HotKeyAuthority authority() const { return HotKeyAuthority::system; }
  // Registers and answers through `answer`, at once where the system decides at once
  // and later where the desktop binds. Requests made one after another before the loop
  // turns may be answered together (a desktop that asks the user asks once).
  virtual void request_hot_key(const HotKeyRequest& request, Answer answer) = 0;
  // Takes the hot key back; a request not yet answered is answered as refused first.
  // Fails when the system keeps the key; the error says why.
  virtual support::Status unregister_hot_key(std::uint32_t id) = 0;
  virtual void set_handler(Handler handler) = 0;
  // Starts listening for media keys; fails when the system offers no tap.
  virtual support::Status start_media_key_tap(MediaHandler handler) = 0;
  virtual void stop_media_key_tap() = 0;
  // While the tap is on: the media shortcuts the shell has now, after every change. A
  // backend whose tap takes keys away from every other program (X11 key grabs) takes
  // only these, so that the other media keys stay with the user's music player; a tap
  // that sees every event and hands the others on needs nothing more and keeps this
  // default. Fails when one of them cannot be taken; the tap then holds none of the
  // new ones and keeps those it held before.
  virtual support::Status select_media_keys(const std::vector<KeyChord>& chords) {
    (void)chords;
    return {};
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
