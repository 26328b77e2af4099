// Operating-system services behind the window host: hot keys, the media-key tap,
// the workspace (file manager) and the process launcher. Each is an interface with
// one implementation per backend; a backend that cannot do something answers with an
// error naming what is missing.
#pragma once

#include <cstdint>
#include <functional>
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

enum class MediaKey { play_pause, next_track, previous_track, stop };

// System-wide hot keys. Main thread only.
class HotKeys {
 public:
  // Runs on the main thread for every press and release of a registered hot key.
  using Handler = std::function<void(std::uint32_t id, HotKeyState state)>;
  using MediaHandler = std::function<void(MediaKey key, HotKeyState state)>;

  virtual ~HotKeys() = default;
  // Returns 0 on success, the system's non-zero status on refusal.
  virtual int register_hot_key(std::uint32_t virtual_key_code, std::uint32_t carbon_modifiers, std::uint32_t id) = 0;
  virtual int unregister_hot_key(std::uint32_t id) = 0;
  virtual void set_handler(Handler handler) = 0;
  // Starts listening for media keys; fails when the system offers no tap.
  virtual support::Status start_media_key_tap(MediaHandler handler) = 0;
  virtual void stop_media_key_tap() = 0;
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
