// Physical keys of a Linux keyboard: the kernel's evdev code of each key a hot key or
// the media-key tap can take, by the key's `code` name. A key code names a position,
// not a character, so the position is looked up directly and not through a keysym of
// the current layout: a shortcut on KeyA answers the same key on QWERTY, AZERTY,
// Cyrillic and Greek layouts. Pure.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/physical_keys.hpp"

namespace tenquill::platform::freedesktop {

// An X server with the evdev keycodes (every server of the XKB era) numbers each key
// as its evdev code plus this offset.
inline constexpr std::uint32_t kEvdevToXKeycode = 8;

// The evdev code at the key's position: every key of `has_hot_key` and every media
// key; none for the others (F21 and up, the keys PC keyboards lack).
std::optional<std::uint32_t> evdev_code(KeyCode key);

}  // namespace tenquill::platform::freedesktop
