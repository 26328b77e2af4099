// Each physical key a shortcut can name, by its code name, to the kernel's evdev code of
// the same position (the X keycode less 8). The expected codes come from the kernel's
// own header, so a wrong row on either side shows.
#include "platform/freedesktop/evdev_key_codes.hpp"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

using tenquill::platform::has_hot_key;
using tenquill::platform::is_media_key;
using tenquill::platform::key_code_name;
using tenquill::platform::KeyCode;
using tenquill::platform::kKeyCodeCount;
using tenquill::platform::freedesktop::evdev_code;

namespace {

// The evdev code is a plain int because the kernel's KEY_ names are integer macros.
struct KeyCase {
  KeyCode key;
  int evdev;
};

const KeyCase kKeys[] = {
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
    {KeyCode::Backquote, KEY_GRAVE},
    {KeyCode::Backslash, KEY_BACKSLASH},
    {KeyCode::BracketLeft, KEY_LEFTBRACE},
    {KeyCode::BracketRight, KEY_RIGHTBRACE},
    {KeyCode::Comma, KEY_COMMA},
    {KeyCode::Equal, KEY_EQUAL},
    {KeyCode::Minus, KEY_MINUS},
    {KeyCode::Period, KEY_DOT},
    {KeyCode::Quote, KEY_APOSTROPHE},
    {KeyCode::Semicolon, KEY_SEMICOLON},
    {KeyCode::Slash, KEY_SLASH},
    {KeyCode::Backspace, KEY_BACKSPACE},
    {KeyCode::CapsLock, KEY_CAPSLOCK},
    {KeyCode::Enter, KEY_ENTER},
    {KeyCode::Space, KEY_SPACE},
    {KeyCode::Tab, KEY_TAB},
    {KeyCode::Escape, KEY_ESC},
    {KeyCode::Delete, KEY_DELETE},
    {KeyCode::End, KEY_END},
    {KeyCode::Home, KEY_HOME},
    {KeyCode::Insert, KEY_INSERT},
    {KeyCode::PageDown, KEY_PAGEDOWN},
    {KeyCode::PageUp, KEY_PAGEUP},
    {KeyCode::ArrowDown, KEY_DOWN},
    {KeyCode::ArrowLeft, KEY_LEFT},
    {KeyCode::ArrowRight, KEY_RIGHT},
    {KeyCode::ArrowUp, KEY_UP},
    {KeyCode::PrintScreen, KEY_SYSRQ},
    {KeyCode::NumLock, KEY_NUMLOCK},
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
    {KeyCode::NumpadAdd, KEY_KPPLUS},
    {KeyCode::NumpadDecimal, KEY_KPDOT},
    {KeyCode::NumpadDivide, KEY_KPSLASH},
    {KeyCode::NumpadEnter, KEY_KPENTER},
    {KeyCode::NumpadEqual, KEY_KPEQUAL},
    {KeyCode::NumpadMultiply, KEY_KPASTERISK},
    {KeyCode::NumpadSubtract, KEY_KPMINUS},
    {KeyCode::AudioVolumeDown, KEY_VOLUMEDOWN},
    {KeyCode::AudioVolumeMute, KEY_MUTE},
    {KeyCode::AudioVolumeUp, KEY_VOLUMEUP},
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
};

}  // namespace

TEST(EvdevKeyCodes, each_key_with_a_hot_key_reaches_the_evdev_code_of_its_position) {
  for (const KeyCase& row : kKeys) {
    EXPECT_TRUE(has_hot_key(row.key)) << key_code_name(row.key);
    EXPECT_EQ(evdev_code(row.key), static_cast<std::uint32_t>(row.evdev)) << key_code_name(row.key);
  }
  // Every other key has a code only when the media-key tap takes it; the table above
  // covers exactly the keys that have a hot key.
  std::size_t with_hot_key = 0;
  for (std::size_t i = 0; i < kKeyCodeCount; ++i) {
    auto key = static_cast<KeyCode>(i);
    with_hot_key += has_hot_key(key) ? 1 : 0;
    if (!has_hot_key(key) && !is_media_key(key)) {
      EXPECT_FALSE(evdev_code(key).has_value()) << key_code_name(key);
    }
  }
  EXPECT_EQ(with_hot_key, std::size(kKeys));
}

TEST(EvdevKeyCodes, each_media_key_reaches_its_evdev_code) {
  const std::pair<KeyCode, int> media[] = {
      {KeyCode::MediaPlayPause, KEY_PLAYPAUSE},
      {KeyCode::MediaTrackNext, KEY_NEXTSONG},
      {KeyCode::MediaTrackPrevious, KEY_PREVIOUSSONG},
      {KeyCode::MediaFastForward, KEY_FASTFORWARD},
      {KeyCode::MediaRewind, KEY_REWIND},
  };
  for (const auto& [key, evdev] : media) {
    EXPECT_TRUE(is_media_key(key)) << key_code_name(key);
    EXPECT_EQ(evdev_code(key), static_cast<std::uint32_t>(evdev)) << key_code_name(key);
  }
  EXPECT_FALSE(is_media_key(KeyCode::MediaStop));
  EXPECT_FALSE(evdev_code(KeyCode::MediaStop).has_value());
}
