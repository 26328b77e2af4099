#include "platform/macos/virtual_key_codes.hpp"

#include <array>

namespace tenquill::platform::macos {
namespace {

struct KeyMapping {
  KeyCode key;
  std::uint32_t code;
};

// The hardware positions of a US ANSI keyboard, as the Carbon hot-key calls number them.
constexpr KeyMapping kVirtualKeyCodes[] = {
    {KeyCode::Backquote, 50},
    {KeyCode::Backslash, 42},
    {KeyCode::BracketLeft, 33},
    {KeyCode::BracketRight, 30},
    {KeyCode::Comma, 43},
    {KeyCode::Digit0, 29},
    {KeyCode::Digit1, 18},
    {KeyCode::Digit2, 19},
    {KeyCode::Digit3, 20},
    {KeyCode::Digit4, 21},
    {KeyCode::Digit5, 23},
    {KeyCode::Digit6, 22},
    {KeyCode::Digit7, 26},
    {KeyCode::Digit8, 28},
    {KeyCode::Digit9, 25},
    {KeyCode::Equal, 24},
    {KeyCode::KeyA, 0},
    {KeyCode::KeyB, 11},
    {KeyCode::KeyC, 8},
    {KeyCode::KeyD, 2},
    {KeyCode::KeyE, 14},
    {KeyCode::KeyF, 3},
    {KeyCode::KeyG, 5},
    {KeyCode::KeyH, 4},
    {KeyCode::KeyI, 34},
    {KeyCode::KeyJ, 38},
    {KeyCode::KeyK, 40},
    {KeyCode::KeyL, 37},
    {KeyCode::KeyM, 46},
    {KeyCode::KeyN, 45},
    {KeyCode::KeyO, 31},
    {KeyCode::KeyP, 35},
    {KeyCode::KeyQ, 12},
    {KeyCode::KeyR, 15},
    {KeyCode::KeyS, 1},
    {KeyCode::KeyT, 17},
    {KeyCode::KeyU, 32},
    {KeyCode::KeyV, 9},
    {KeyCode::KeyW, 13},
    {KeyCode::KeyX, 7},
    {KeyCode::KeyY, 16},
    {KeyCode::KeyZ, 6},
    {KeyCode::Minus, 27},
    {KeyCode::Period, 47},
    {KeyCode::Quote, 39},
    {KeyCode::Semicolon, 41},
    {KeyCode::Slash, 44},
    {KeyCode::Backspace, 51},
    {KeyCode::CapsLock, 57},
    {KeyCode::Enter, 36},
    {KeyCode::Space, 49},
    {KeyCode::Tab, 48},
    {KeyCode::Delete, 117},
    {KeyCode::End, 119},
    {KeyCode::Home, 115},
    {KeyCode::Insert, 114},
    {KeyCode::PageDown, 121},
    {KeyCode::PageUp, 116},
    {KeyCode::ArrowDown, 125},
    {KeyCode::ArrowLeft, 123},
    {KeyCode::ArrowRight, 124},
    {KeyCode::ArrowUp, 126},
    {KeyCode::NumLock, 71},
    {KeyCode::Numpad0, 82},
    {KeyCode::Numpad1, 83},
    {KeyCode::Numpad2, 84},
    {KeyCode::Numpad3, 85},
    {KeyCode::Numpad4, 86},
    {KeyCode::Numpad5, 87},
    {KeyCode::Numpad6, 88},
    {KeyCode::Numpad7, 89},
    {KeyCode::Numpad8, 91},
    {KeyCode::Numpad9, 92},
    {KeyCode::NumpadAdd, 69},
    {KeyCode::NumpadDecimal, 65},
    {KeyCode::NumpadDivide, 75},
    {KeyCode::NumpadEnter, 76},
    {KeyCode::NumpadEqual, 81},
    {KeyCode::NumpadMultiply, 67},
    {KeyCode::NumpadSubtract, 78},
    {KeyCode::Escape, 53},
    {KeyCode::PrintScreen, 70},
    {KeyCode::AudioVolumeDown, 73},
    {KeyCode::AudioVolumeMute, 74},
    {KeyCode::AudioVolumeUp, 72},
    {KeyCode::F1, 122},
    {KeyCode::F2, 120},
    {KeyCode::F3, 99},
    {KeyCode::F4, 118},
    {KeyCode::F5, 96},
    {KeyCode::F6, 97},
    {KeyCode::F7, 98},
    {KeyCode::F8, 100},
    {KeyCode::F9, 101},
    {KeyCode::F10, 109},
    {KeyCode::F11, 103},
    {KeyCode::F12, 111},
    {KeyCode::F13, 105},
    {KeyCode::F14, 107},
    {KeyCode::F15, 113},
    {KeyCode::F16, 106},
    {KeyCode::F17, 64},
    {KeyCode::F18, 79},
    {KeyCode::F19, 80},
    {KeyCode::F20, 90},
};

constexpr std::array<std::optional<std::uint32_t>, kKeyCodeCount> virtual_key_code_table() {
  std::array<std::optional<std::uint32_t>, kKeyCodeCount> table{};
  for (const auto& mapping : kVirtualKeyCodes) table[static_cast<std::size_t>(mapping.key)] = mapping.code;
  return table;
}

constexpr auto kVirtualKeyCodeTable = virtual_key_code_table();

}  // namespace

std::optional<std::uint32_t> virtual_key_code(KeyCode key) {
  return kVirtualKeyCodeTable[static_cast<std::size_t>(key)];
}

std::uint32_t carbon_modifier_flags(Modifiers modifiers) {
  std::uint32_t flags = 0;
  if ((modifiers & kModifierControl) != 0) flags |= kCarbonControl;
  if ((modifiers & kModifierAlt) != 0) flags |= kCarbonOption;
  if ((modifiers & (kModifierSuper | kModifierMeta)) != 0) flags |= kCarbonCommand;
  if ((modifiers & kModifierShift) != 0) flags |= kCarbonShift;
  return flags;
}

HotKeyAnswer answer_for_status(int status) {
  if (status == 0) return HotKeyAnswer{};
  if (status == kEventHotKeyExistsErr) return HotKeyAnswer{HotKeyRefusal::taken, {}};
  if (status == kEventHotKeyInvalidErr) return HotKeyAnswer{HotKeyRefusal::invalid, {}};
  return HotKeyAnswer{HotKeyRefusal::failed, {}};
}

}  // namespace tenquill::platform::macos
