#include "platform/macos/media_key_events.hpp"

#include <utility>

namespace tenquill::platform::macos {
namespace {

constexpr std::pair<KeyCode, MediaKeyType> kMediaKeys[] = {
    {KeyCode::MediaPlayPause, MediaKeyType::play_pause},
    {KeyCode::MediaTrackNext, MediaKeyType::next_track},
    {KeyCode::MediaTrackPrevious, MediaKeyType::previous_track},
    {KeyCode::MediaFastForward, MediaKeyType::fast_forward},
    {KeyCode::MediaRewind, MediaKeyType::rewind},
};

}  // namespace

std::optional<MediaKeyType> media_key_type(KeyCode key) {
  for (const auto& [code, type] : kMediaKeys) {
    if (code == key) return type;
  }
  return std::nullopt;
}

std::optional<SystemDefinedEvent> system_defined_event(const MediaKeyEvent& event) {
  auto type = media_key_type(event.chord.key);
  if (!type) return std::nullopt;
  std::uint64_t flags = 0;
  if ((event.chord.modifiers & kModifierShift) != 0) flags |= kEventFlagShift;
  if ((event.chord.modifiers & kModifierControl) != 0) flags |= kEventFlagControl;
  if ((event.chord.modifiers & kModifierAlt) != 0) flags |= kEventFlagOption;
  if ((event.chord.modifiers & (kModifierSuper | kModifierMeta)) != 0) flags |= kEventFlagCommand;
  std::int64_t state = event.state == HotKeyState::pressed ? kMediaKeyDown : kMediaKeyUp;
  return SystemDefinedEvent{kAuxControlButtonsSubtype, (static_cast<std::int64_t>(*type) << 16) | (state << 8), flags};
}

std::optional<MediaKeyEvent> decode_media_key_event(const SystemDefinedEvent& event) {
  if (event.subtype != kAuxControlButtonsSubtype) return std::nullopt;
  auto key_type = static_cast<std::uint32_t>((event.data1 & 0xFFFF0000) >> 16);
  std::optional<KeyCode> key;
  for (const auto& [code, type] : kMediaKeys) {
    if (static_cast<std::uint32_t>(type) == key_type) key = code;
  }
  if (!key) return std::nullopt;
  Modifiers modifiers = 0;
  if ((event.modifier_flags & kEventFlagShift) != 0) modifiers |= kModifierShift;
  if ((event.modifier_flags & kEventFlagControl) != 0) modifiers |= kModifierControl;
  if ((event.modifier_flags & kEventFlagOption) != 0) modifiers |= kModifierAlt;
  if ((event.modifier_flags & kEventFlagCommand) != 0) modifiers |= kModifierSuper;
  bool down = ((event.data1 & 0xFF00) >> 8) == kMediaKeyDown;
  return MediaKeyEvent{KeyChord{*key, modifiers}, down ? HotKeyState::pressed : HotKeyState::released};
}

}  // namespace tenquill::platform::macos
