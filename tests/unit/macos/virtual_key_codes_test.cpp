// macOS's currency of hot keys and media keys, kept as data: the virtual key code of
// each key that has a hot key, the Carbon modifier flags and statuses, and the
// system-defined events of the media-key tap in both directions.
#include <gtest/gtest.h>

#include "platform/macos/media_key_events.hpp"
#include "platform/macos/virtual_key_codes.hpp"

using namespace tenquill::platform;
using namespace tenquill::platform::macos;

TEST(CarbonKeys, keys_map_to_virtual_key_codes_and_modifiers_to_carbon_flags) {
  EXPECT_EQ(virtual_key_code(KeyCode::KeyA), 0u);
  EXPECT_EQ(virtual_key_code(KeyCode::KeyK), 40u);
  EXPECT_EQ(virtual_key_code(KeyCode::KeyM), 46u);
  EXPECT_EQ(virtual_key_code(KeyCode::Numpad8), 91u);
  EXPECT_EQ(virtual_key_code(KeyCode::ArrowUp), 126u);
  EXPECT_EQ(virtual_key_code(KeyCode::F17), 64u);
  EXPECT_EQ(virtual_key_code(KeyCode::F20), 90u);
  for (KeyCode none : {KeyCode::F21, KeyCode::MediaPlay, KeyCode::MediaPlayPause, KeyCode::ScrollLock, KeyCode::Pause,
                       KeyCode::IntlBackslash}) {
    EXPECT_FALSE(virtual_key_code(none).has_value()) << key_code_name(none);
  }
  // The table holds exactly the keys that have a hot key.
  for (std::size_t i = 0; i < kKeyCodeCount; ++i) {
    auto key = static_cast<KeyCode>(i);
    EXPECT_EQ(virtual_key_code(key).has_value(), has_hot_key(key)) << key_code_name(key);
  }

  EXPECT_EQ(carbon_modifier_flags(kModifierControl), 0x1000u);
  EXPECT_EQ(carbon_modifier_flags(kModifierAlt), 0x0800u);
  EXPECT_EQ(carbon_modifier_flags(kModifierSuper), 0x0100u);
  EXPECT_EQ(carbon_modifier_flags(kModifierMeta), 0x0100u);
  EXPECT_EQ(carbon_modifier_flags(kModifierShift | kModifierSuper), 0x0300u);
}

TEST(MediaKeyEvents, are_decoded_from_subtype_eight_and_data1) {
  struct Case {
    const char* name;
    SystemDefinedEvent event;
    std::optional<KeyChord> chord;  // none: handed on untouched
    HotKeyState state;
  };
  const Case cases[] = {
      {"play/pause down", {8, (16 << 16) | (0x0A << 8), 0}, KeyChord{KeyCode::MediaPlayPause, 0}, HotKeyState::pressed},
      {"play/pause up", {8, (16 << 16) | (0x0B << 8), 0}, KeyChord{KeyCode::MediaPlayPause, 0}, HotKeyState::released},
      {"any other state is a release",
       {8, (17 << 16) | (0x01 << 8) | 0x01, 0},
       KeyChord{KeyCode::MediaTrackNext, 0},
       HotKeyState::released},
      {"previous", {8, (18 << 16) | (0x0A << 8), 0}, KeyChord{KeyCode::MediaTrackPrevious, 0}, HotKeyState::pressed},
      {"fast forward", {8, (19 << 16) | (0x0A << 8), 0}, KeyChord{KeyCode::MediaFastForward, 0}, HotKeyState::pressed},
      {"rewind with every modifier",
       {8, (20 << 16) | (0x0A << 8), kEventFlagShift | kEventFlagControl | kEventFlagOption | kEventFlagCommand},
       KeyChord{KeyCode::MediaRewind, kModifierShift | kModifierControl | kModifierAlt | kModifierSuper},
       HotKeyState::pressed},
      {"bits above 31 are not the key type",
       {8, (std::int64_t{1} << 32) | (16 << 16) | (0x0A << 8), 0},
       KeyChord{KeyCode::MediaPlayPause, 0},
       HotKeyState::pressed},
      {"other key types pass (volume up)", {8, (0 << 16) | (0x0A << 8), 0}, std::nullopt, HotKeyState::pressed},
      {"key type 21 passes", {8, (21 << 16) | (0x0A << 8), 0}, std::nullopt, HotKeyState::pressed},
      {"other subtypes pass", {7, (16 << 16) | (0x0A << 8), 0}, std::nullopt, HotKeyState::pressed},
  };
  for (const auto& c : cases) {
    auto press = decode_media_key_event(c.event);
    ASSERT_EQ(press.has_value(), c.chord.has_value()) << c.name;
    if (!press) continue;
    EXPECT_EQ(press->chord, *c.chord) << c.name;
    EXPECT_EQ(press->state, c.state) << c.name;
  }
}

TEST(MediaKeyEvents, every_media_key_with_any_modifiers_comes_back_from_its_event) {
  const Modifiers modifier_sets[] = {0, kModifierShift, kModifierControl | kModifierAlt,
                                     kModifierShift | kModifierControl | kModifierAlt | kModifierSuper};
  int media_keys = 0;
  for (std::size_t i = 0; i < kKeyCodeCount; ++i) {
    auto key = static_cast<KeyCode>(i);
    for (Modifiers modifiers : modifier_sets) {
      for (HotKeyState state : {HotKeyState::pressed, HotKeyState::released}) {
        MediaKeyEvent sent{KeyChord{key, modifiers}, state};
        auto event = system_defined_event(sent);
        ASSERT_EQ(event.has_value(), is_media_key(key)) << key_code_name(key);
        if (!event) continue;
        auto back = decode_media_key_event(*event);
        ASSERT_TRUE(back.has_value()) << key_code_name(key);
        EXPECT_EQ(back->chord, sent.chord) << key_code_name(key) << " " << modifiers;
        EXPECT_EQ(back->state, state) << key_code_name(key);
      }
    }
    media_keys += is_media_key(key) ? 1 : 0;
  }
  EXPECT_EQ(media_keys, 5);
  // Meta travels as Command and comes back as Super, as a shortcut carries it.
  auto meta = system_defined_event(MediaKeyEvent{KeyChord{KeyCode::MediaRewind, kModifierMeta}, HotKeyState::pressed});
  ASSERT_TRUE(meta.has_value());
  EXPECT_EQ(decode_media_key_event(*meta)->chord.modifiers, kModifierSuper);
}

TEST(CarbonKeys, statuses_become_the_answers_every_backend_gives) {
  const std::pair<int, HotKeyRefusal> cases[] = {
      {0, HotKeyRefusal::none},
      {kEventHotKeyExistsErr, HotKeyRefusal::taken},
      {kEventHotKeyInvalidErr, HotKeyRefusal::invalid},
      {-50, HotKeyRefusal::failed},
      {-9870, HotKeyRefusal::failed},
  };
  for (const auto& [status, refusal] : cases) {
    auto answer = answer_for_status(status);
    EXPECT_EQ(answer.refusal, refusal) << status;
    EXPECT_EQ(answer.granted(), status == 0) << status;
    EXPECT_TRUE(answer.reason.empty()) << status;
  }
}
