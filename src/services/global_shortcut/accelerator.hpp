// Accelerators: the text form of a global shortcut ("CommandOrControl+Shift+K") and
// its parsed form, a modifier set and a physical key with a 32-bit identifier. Pure
// and thread-safe; every other part of the service speaks `ParsedShortcut`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/physical_keys.hpp"
#include "platform/platform_types.hpp"
#include "support/result.hpp"

namespace tenquill::services {

// The physical keys and modifier sets are the platform's (platform/physical_keys.hpp);
// the service names them as its own.
using platform::key_code_name;
using platform::KeyCode;
using platform::kKeyCodeCount;
using platform::kModifierAlt;
using platform::kModifierControl;
using platform::kModifierMeta;
using platform::kModifierShift;
using platform::kModifierSuper;
using platform::Modifiers;

// The key a name stands for, compared in upper case with every alias ("k", "KeyK",
// "Esc", "Num0", "VolumeUp"...); none for any other text.
std::optional<KeyCode> key_from_name(std::string_view name);

struct ParsedShortcut {
  Modifiers modifiers = 0;
  KeyCode key = KeyCode::Unidentified;
  std::uint32_t id = 0;  // modifiers << 16 | the key's position; equal ids are the same shortcut

  // Meta is folded into Super, and the identifier computed.
  static ParsedShortcut make(Modifiers modifiers, KeyCode key);

  // "shift+" "control+" "alt+" "super+" in this order, then the key's name.
  std::string canonical_text() const;
  // The form named in registration errors: the canonical text and the identifier.
  std::string description() const;

  friend bool operator==(const ParsedShortcut& a, const ParsedShortcut& b) { return a.id == b.id; }
};

// Parses an accelerator. Errors, with the whole accelerator or the offending token:
// "Found empty token while parsing hotkey: {}", "Invalid hotkey format: "{}", an hotkey
// should have the modifiers first and only one main key, for example: "Shift + Alt + K"",
// and the unknown-key text of `unknown_key_text`. "CommandOrControl" and its short forms
// stand for `primary` (the platform's hot keys say which); "Command" is always Super.
support::Result<ParsedShortcut> parse_accelerator(std::string_view accelerator, platform::PrimaryModifier primary);

std::string unknown_key_text(std::string_view token);

}  // namespace tenquill::services
