// The media keys as macOS's event tap hands them over: system-defined events whose
// subtype 8 carries a key type in bits 16 to 31 of `data1` and the key's state in bits
// 8 to 15 (0x0A while down, 0x0B once up), with the modifiers in the event's flags. The
// tap of a macOS backend decodes each event into the shell's media-key event and hands
// on every other. Data for such a backend, kept and tested where none is built. Pure.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/os_services.hpp"
#include "platform/physical_keys.hpp"

namespace tenquill::platform::macos {

// The key types of the five media keys the tap reports. Stop has no key type of its own
// there: its events are never taken as a media key.
enum class MediaKeyType : std::uint32_t {
  play_pause = 16,
  next_track = 17,
  previous_track = 18,
  fast_forward = 19,
  rewind = 20,
};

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

// The key type of a media key; none for a key the tap does not report.
std::optional<MediaKeyType> media_key_type(KeyCode key);

// The event of a media key pressed or released with the modifiers held; none for a key
// the tap does not report.
std::optional<SystemDefinedEvent> system_defined_event(const MediaKeyEvent& event);

// The media key an event carries, its modifiers from the event's flags (Shift, Control,
// Option as Alt, Command as Super) and Pressed for state 0x0A, Released for any other;
// none for another subtype or key type, which the tap hands on untouched.
std::optional<MediaKeyEvent> decode_media_key_event(const SystemDefinedEvent& event);

}  // namespace tenquill::platform::macos
