// Shortcuts in the currency of the platform's hot keys: macOS virtual key codes and
// Carbon modifier flags for ordinary keys, and the key types of system-defined events
// for the media keys, which go through the media-key tap instead. Pure.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/os_services.hpp"
#include "services/global_shortcut/accelerator.hpp"

namespace tenquill::services {

// The virtual key code of a key; none for keys that have no hot key (F21 and up, the
// media keys, the numpad's rarer keys...).
std::optional<std::uint32_t> virtual_key_code(KeyCode key);

// Control, Alt, Super (or Meta) and Shift as Carbon modifier flags.
std::uint32_t carbon_modifier_flags(Modifiers modifiers);

// The media key behind a key code, for the five keys the tap reports.
std::optional<platform::MediaKey> media_key_of(KeyCode key);

struct MediaKeyPress {
  ParsedShortcut shortcut;
  platform::HotKeyState state;
};

// Decodes a system-defined event of the media-key tap: subtype 8 with one of the five
// key types; the modifiers come from the event's flags. None for any other event, which
// the tap then hands on untouched.
std::optional<MediaKeyPress> decode_media_key_event(const platform::SystemDefinedEvent& event);

}  // namespace tenquill::services
