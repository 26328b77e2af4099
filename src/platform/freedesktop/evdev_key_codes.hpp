// Physical keys of a Linux keyboard: the kernel's evdev codes of the hot keys' Carbon
// virtual key codes (positions of a US ANSI keyboard) and of the media keys. A key
// code names a position, not a character, so the position is looked up directly and
// not through a keysym of the current layout: a shortcut on KeyA answers the same
// key on QWERTY, AZERTY, Cyrillic and Greek layouts. Pure.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/os_services.hpp"

namespace tenquill::platform::freedesktop {

// An X server with the evdev keycodes (every server of the XKB era) numbers each key
// as its evdev code plus this offset.
inline constexpr std::uint32_t kEvdevToXKeycode = 8;

// The evdev code at a Carbon virtual key code's position; none for codes with no key
// here (the Function key, unassigned codes).
std::optional<std::uint32_t> evdev_code_for_carbon_key(std::uint32_t virtual_key_code);

// The evdev code of a media key; none for Stop, which the tap never reports.
std::optional<std::uint32_t> evdev_code_for_media_key(MediaKey key);

}  // namespace tenquill::platform::freedesktop
