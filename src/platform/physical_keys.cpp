#include "platform/physical_keys.hpp"

#include <array>

namespace tenquill::platform {
namespace {

constexpr std::array<std::string_view, kKeyCodeCount> kKeyCodeNames = {
#define TENQUILL_KEY_CODE_NAME(name) #name,
    TENQUILL_KEY_CODES(TENQUILL_KEY_CODE_NAME)
#undef TENQUILL_KEY_CODE_NAME
};

constexpr KeyCode kHotKeyKeys[] = {
    KeyCode::Backquote,
    KeyCode::Backslash,
    KeyCode::BracketLeft,
    KeyCode::BracketRight,
    KeyCode::Comma,
    KeyCode::Digit0,
    KeyCode::Digit1,
    KeyCode::Digit2,
    KeyCode::Digit3,
    KeyCode::Digit4,
    KeyCode::Digit5,
    KeyCode::Digit6,
    KeyCode::Digit7,
    KeyCode::Digit8,
    KeyCode::Digit9,
    KeyCode::Equal,
    KeyCode::KeyA,
    KeyCode::KeyB,
    KeyCode::KeyC,
    KeyCode::KeyD,
    KeyCode::KeyE,
    KeyCode::KeyF,
    KeyCode::KeyG,
    KeyCode::KeyH,
    KeyCode::KeyI,
    KeyCode::KeyJ,
    KeyCode::KeyK,
    KeyCode::KeyL,
    KeyCode::KeyM,
    KeyCode::KeyN,
    KeyCode::KeyO,
    KeyCode::KeyP,
    KeyCode::KeyQ,
    KeyCode::KeyR,
    KeyCode::KeyS,
    KeyCode::KeyT,
    KeyCode::KeyU,
    KeyCode::KeyV,
    KeyCode::KeyW,
    KeyCode::KeyX,
    KeyCode::KeyY,
    KeyCode::KeyZ,
    KeyCode::Minus,
    KeyCode::Period,
    KeyCode::Quote,
    KeyCode::Semicolon,
    KeyCode::Slash,
    KeyCode::Backspace,
    KeyCode::CapsLock,
    KeyCode::Enter,
    KeyCode::Space,
    KeyCode::Tab,
    KeyCode::Delete,
    KeyCode::End,
    KeyCode::Home,
    KeyCode::Insert,
    KeyCode::PageDown,
    KeyCode::PageUp,
    KeyCode::ArrowDown,
    KeyCode::ArrowLeft,
    KeyCode::ArrowRight,
    KeyCode::ArrowUp,
    KeyCode::NumLock,
    KeyCode::Numpad0,
    KeyCode::Numpad1,
    KeyCode::Numpad2,
    KeyCode::Numpad3,
    KeyCode::Numpad4,
    KeyCode::Numpad5,
    KeyCode::Numpad6,
    KeyCode::Numpad7,
    KeyCode::Numpad8,
    KeyCode::Numpad9,
    KeyCode::NumpadAdd,
    KeyCode::NumpadDecimal,
    KeyCode::NumpadDivide,
    KeyCode::NumpadEnter,
    KeyCode::NumpadEqual,
    KeyCode::NumpadMultiply,
    KeyCode::NumpadSubtract,
    KeyCode::Escape,
    KeyCode::PrintScreen,
    KeyCode::AudioVolumeDown,
    KeyCode::AudioVolumeMute,
    KeyCode::AudioVolumeUp,
    KeyCode::F1,
    KeyCode::F2,
    KeyCode::F3,
    KeyCode::F4,
    KeyCode::F5,
    KeyCode::F6,
    KeyCode::F7,
    KeyCode::F8,
    KeyCode::F9,
    KeyCode::F10,
    KeyCode::F11,
    KeyCode::F12,
    KeyCode::F13,
    KeyCode::F14,
    KeyCode::F15,
    KeyCode::F16,
    KeyCode::F17,
    KeyCode::F18,
    KeyCode::F19,
    KeyCode::F20,
};

constexpr std::array<bool, kKeyCodeCount> hot_key_table() {
  std::array<bool, kKeyCodeCount> table{};
  for (KeyCode key : kHotKeyKeys) table[static_cast<std::size_t>(key)] = true;
  return table;
}

constexpr auto kHotKeyTable = hot_key_table();

}  // namespace

std::string_view key_code_name(KeyCode key) { return kKeyCodeNames[static_cast<std::size_t>(key)]; }

bool is_media_key(KeyCode key) {
  return key == KeyCode::MediaPlayPause || key == KeyCode::MediaTrackNext || key == KeyCode::MediaTrackPrevious ||
         key == KeyCode::MediaFastForward || key == KeyCode::MediaRewind;
}

bool has_hot_key(KeyCode key) { return kHotKeyTable[static_cast<std::size_t>(key)]; }

}  // namespace tenquill::platform
