#include "platform/freedesktop/evdev_key_codes.hpp"

#include <linux/input-event-codes.h>

#include <array>
#include <utility>

namespace tenquill::platform::freedesktop {
namespace {

// Each physical key that a hot key or the media-key tap can take, and the evdev code of
// its position.
constexpr std::pair<KeyCode, std::uint32_t> kKeys[] = {
    // letters
    {KeyCode::KeyA, KEY_A},
    {KeyCode::KeyB, KEY_B},
    {KeyCode::KeyC, KEY_C},
    {KeyCode::KeyD, KEY_D},
    {KeyCode::KeyE, KEY_E},
    {KeyCode::KeyF, KEY_F},
    {KeyCode::KeyG, KEY_G},
    {KeyCode::KeyH, KEY_H},
    {KeyCode::KeyI, KEY_I},
    {KeyCode::KeyJ, KEY_J},
    {KeyCode::KeyK, KEY_K},
    {KeyCode::KeyL, KEY_L},
    {KeyCode::KeyM, KEY_M},
    {KeyCode::KeyN, KEY_N},
    {KeyCode::KeyO, KEY_O},
    {KeyCode::KeyP, KEY_P},
    {KeyCode::KeyQ, KEY_Q},
    {KeyCode::KeyR, KEY_R},
    {KeyCode::KeyS, KEY_S},
    {KeyCode::KeyT, KEY_T},
    {KeyCode::KeyU, KEY_U},
    {KeyCode::KeyV, KEY_V},
    {KeyCode::KeyW, KEY_W},
    {KeyCode::KeyX, KEY_X},
    {KeyCode::KeyY, KEY_Y},
    {KeyCode::KeyZ, KEY_Z},
    // digits of the main block
    {KeyCode::Digit0, KEY_0},
    {KeyCode::Digit1, KEY_1},
    {KeyCode::Digit2, KEY_2},
    {KeyCode::Digit3, KEY_3},
    {KeyCode::Digit4, KEY_4},
    {KeyCode::Digit5, KEY_5},
    {KeyCode::Digit6, KEY_6},
    {KeyCode::Digit7, KEY_7},
    {KeyCode::Digit8, KEY_8},
    {KeyCode::Digit9, KEY_9},
    // punctuation
    {KeyCode::Equal, KEY_EQUAL},
    {KeyCode::Minus, KEY_MINUS},
    {KeyCode::BracketRight, KEY_RIGHTBRACE},
    {KeyCode::BracketLeft, KEY_LEFTBRACE},
    {KeyCode::Quote, KEY_APOSTROPHE},
    {KeyCode::Semicolon, KEY_SEMICOLON},
    {KeyCode::Backslash, KEY_BACKSLASH},
    {KeyCode::Comma, KEY_COMMA},
    {KeyCode::Slash, KEY_SLASH},
    {KeyCode::Period, KEY_DOT},
    {KeyCode::Backquote, KEY_GRAVE},
    // editing and whitespace
    {KeyCode::Enter, KEY_ENTER},
    {KeyCode::Tab, KEY_TAB},
    {KeyCode::Space, KEY_SPACE},
    {KeyCode::Backspace, KEY_BACKSPACE},
    {KeyCode::Escape, KEY_ESC},
    {KeyCode::Delete, KEY_DELETE},
    {KeyCode::CapsLock, KEY_CAPSLOCK},
    // function keys
    {KeyCode::F1, KEY_F1},
    {KeyCode::F2, KEY_F2},
    {KeyCode::F3, KEY_F3},
    {KeyCode::F4, KEY_F4},
    {KeyCode::F5, KEY_F5},
    {KeyCode::F6, KEY_F6},
    {KeyCode::F7, KEY_F7},
    {KeyCode::F8, KEY_F8},
    {KeyCode::F9, KEY_F9},
    {KeyCode::F10, KEY_F10},
    {KeyCode::F11, KEY_F11},
    {KeyCode::F12, KEY_F12},
    {KeyCode::F13, KEY_F13},
    {KeyCode::F14, KEY_F14},
    {KeyCode::F15, KEY_F15},
    {KeyCode::F16, KEY_F16},
    {KeyCode::F17, KEY_F17},
    {KeyCode::F18, KEY_F18},
    {KeyCode::F19, KEY_F19},
    {KeyCode::F20, KEY_F20},
    // navigation and Print Screen
    {KeyCode::Insert, KEY_INSERT},
    {KeyCode::Home, KEY_HOME},
    {KeyCode::End, KEY_END},
    {KeyCode::PageUp, KEY_PAGEUP},
    {KeyCode::PageDown, KEY_PAGEDOWN},
    {KeyCode::ArrowLeft, KEY_LEFT},
    {KeyCode::ArrowRight, KEY_RIGHT},
    {KeyCode::ArrowDown, KEY_DOWN},
    {KeyCode::ArrowUp, KEY_UP},
    {KeyCode::PrintScreen, KEY_SYSRQ},
    // keypad
    {KeyCode::Numpad0, KEY_KP0},
    {KeyCode::Numpad1, KEY_KP1},
    {KeyCode::Numpad2, KEY_KP2},
    {KeyCode::Numpad3, KEY_KP3},
    {KeyCode::Numpad4, KEY_KP4},
    {KeyCode::Numpad5, KEY_KP5},
    {KeyCode::Numpad6, KEY_KP6},
    {KeyCode::Numpad7, KEY_KP7},
    {KeyCode::Numpad8, KEY_KP8},
    {KeyCode::Numpad9, KEY_KP9},
    {KeyCode::NumpadDecimal, KEY_KPDOT},
    {KeyCode::NumpadMultiply, KEY_KPASTERISK},
    {KeyCode::NumpadAdd, KEY_KPPLUS},
    {KeyCode::NumpadSubtract, KEY_KPMINUS},
    {KeyCode::NumpadDivide, KEY_KPSLASH},
    {KeyCode::NumpadEnter, KEY_KPENTER},
    {KeyCode::NumpadEqual, KEY_KPEQUAL},
    {KeyCode::NumLock, KEY_NUMLOCK},
    // volume
    {KeyCode::AudioVolumeUp, KEY_VOLUMEUP},
    {KeyCode::AudioVolumeDown, KEY_VOLUMEDOWN},
    {KeyCode::AudioVolumeMute, KEY_MUTE},
    // media keys, which the X11 media-key tap grabs
    {KeyCode::MediaPlayPause, KEY_PLAYPAUSE},
    {KeyCode::MediaTrackNext, KEY_NEXTSONG},
    {KeyCode::MediaTrackPrevious, KEY_PREVIOUSSONG},
    {KeyCode::MediaFastForward, KEY_FASTFORWARD},
    {KeyCode::MediaRewind, KEY_REWIND},
};

constexpr std::array<std::uint32_t, kKeyCodeCount> evdev_table() {
  std::array<std::uint32_t, kKeyCodeCount> table{};  // 0 is KEY_RESERVED: no key
  for (const auto& [key, evdev] : kKeys) table[static_cast<std::size_t>(key)] = evdev;
  return table;
}

constexpr auto kEvdevTable = evdev_table();

}  // namespace

std::optional<std::uint32_t> evdev_code(KeyCode key) {
  std::uint32_t code = kEvdevTable[static_cast<std::size_t>(key)];
  if (code == 0) return std::nullopt;
  return code;
}

}  // namespace tenquill::platform::freedesktop
