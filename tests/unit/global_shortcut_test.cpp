// Accelerator parsing and the hot-key manager's hand-off to the main thread.
#include <gtest/gtest.h>

#include <thread>

#include "platform/headless/headless_services.hpp"
#include "services/global_shortcut/accelerator.hpp"
#include "services/global_shortcut/hot_key_manager.hpp"

using namespace tenquill;
using namespace tenquill::services;
using platform::HotKeyState;

namespace {

// Quotes the whole accelerator as it was written, unlike the unknown-key text, which names a
// single token.
std::string format_error(const std::string& accelerator) {
  return "Invalid hotkey format: \"" + accelerator +
         "\", an hotkey should have the modifiers first and only one main key, for example: \"Shift + Alt + K\"";
}

std::string empty_token_error(const std::string& accelerator) {
  return "Found empty token while parsing hotkey: " + accelerator;
}

}  // namespace

TEST(Accelerator, parses_the_text_forms_and_refuses_the_malformed_ones_with_their_texts) {
  struct Case {
    const char* name;
    std::string accelerator;
    std::uint32_t id;       // when parsed
    std::string canonical;  // when parsed
    std::string error;      // otherwise
  };
  const Case cases[] = {
      {"command or control is Control here", "CommandOrControl+Shift+K", (0x0208u << 16) | 29u, "shift+control+KeyK",
       ""},
      {"a short form of it", "CmdOrCtrl+Shift+J", (0x0208u << 16) | 28u, "shift+control+KeyJ", ""},
      {"lower case with spaces", "shift + cmd + k", 570425373, "shift+super+KeyK", ""},
      {"the shell's own", "Shift+Command+M", 0x2200001F, "shift+super+KeyM", ""},
      {"canonical order whatever the written order", "Super+Option+Ctrl+Shift+Esc", (0x2209u << 16) | 114u,
       "shift+control+alt+super+Escape", ""},
      {"a repeated modifier changes nothing", "Alt+alt+ALT+Num0", (0x0001u << 16) | 84u, "alt+Numpad0", ""},
      {"a single letter", "k", 29, "KeyK", ""},
      {"a code name in any case", "keyK", 29, "KeyK", ""},
      {"punctuation keys", "Ctrl+`", (0x0008u << 16) | 0u, "control+Backquote", ""},
      {"an alias", "Ctrl+MediaTrackPrev", (0x0008u << 16) | 135u, "control+MediaTrackPrevious", ""},
      {"F21 parses", "F21", 180, "F21", ""},
      {"F24 is the last F key by name", "Ctrl+F24", (0x0008u << 16) | 183u, "control+F24", ""},
      {"a token in a list is trimmed", "Ctrl+ K", (0x0008u << 16) | 29u, "control+KeyK", ""},
      {"no-break spaces are white space too", "Ctrl+\u00a0K\u3000", (0x0008u << 16) | 29u, "control+KeyK", ""},
      {"modifiers without a key", "Shift+Alt", 0, "", format_error("Shift+Alt")},
      {"two keys", "Ctrl+K+L", 0, "", format_error("Ctrl+K+L")},
      {"a modifier after the key", "K+Ctrl", 0, "", format_error("K+Ctrl")},
      {"a trailing separator", "Ctrl+", 0, "", empty_token_error("Ctrl+")},
      {"a doubled separator", "Ctrl++K", 0, "", empty_token_error("Ctrl++K")},
      {"a plus alone", "+", 0, "", empty_token_error("+")},
      {"white space between separators", "Ctrl+ +K", 0, "", empty_token_error("Ctrl+ +K")},
      {"a modifier word alone is not a key", "Shift", 0, "", unknown_key_text("Shift")},
      {"a lone token is not trimmed", " K", 0, "", unknown_key_text(" K")},
      {"nothing at all", "", 0, "", unknown_key_text("")},
      {"an unknown key names the trimmed token", "Ctrl+ Nope ", 0, "", unknown_key_text("Nope")},
      {"F25 has no name", "F25", 0, "", unknown_key_text("F25")},
      {"Meta is no modifier word", "Meta+K", 0, "", unknown_key_text("Meta")},
      {"only ASCII letters fold", "\u017Fhift+K", 0, "", unknown_key_text("\u017Fhift")},
      {"the first failure wins", "Nope+K+L", 0, "", unknown_key_text("Nope")},
  };
  for (const auto& c : cases) {
    auto parsed = parse_accelerator(c.accelerator, platform::PrimaryModifier::control);
    if (c.error.empty()) {
      ASSERT_TRUE(parsed.ok()) << c.name << ": " << parsed.error().message;
      EXPECT_EQ(parsed->id, c.id) << c.name;
      EXPECT_EQ(parsed->canonical_text(), c.canonical) << c.name;
    } else {
      ASSERT_FALSE(parsed.ok()) << c.name;
      EXPECT_EQ(parsed.error().message, c.error) << c.name;
    }
  }
}

TEST(Accelerator, command_or_control_follows_the_platform_and_command_is_always_super) {
  using platform::PrimaryModifier;
  struct Case {
    const char* accelerator;
    PrimaryModifier primary;
    const char* canonical;
  };
  // Just the combined words follow the primary modifier; "Cmd" and "Command" mean Super even where
  // the primary one is Control. That is why "Cmd+CmdOrCtrl+K" ends up with two different modifiers
  // in the last row.
  const Case cases[] = {
      {"CommandOrControl+Shift+K", PrimaryModifier::command, "shift+super+KeyK"},
      {"cmdorcontrol+K", PrimaryModifier::command, "super+KeyK"},
      {"CommandOrCtrl+K", PrimaryModifier::control, "control+KeyK"},
      {"Shift+Command+M", PrimaryModifier::control, "shift+super+KeyM"},
      {"Cmd+CmdOrCtrl+K", PrimaryModifier::control, "control+super+KeyK"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_accelerator(c.accelerator, c.primary);
    ASSERT_TRUE(parsed.ok()) << c.accelerator;
    EXPECT_EQ(parsed->canonical_text(), c.canonical) << c.accelerator;
  }
}

TEST(Accelerator, unknown_key_text_quotes_the_token_and_shows_how_keys_are_named) {
  EXPECT_EQ(unknown_key_text("Nope"),
            "\"Nope\" is not recognised as a valid key for a hotkey: name a key as in \"KeyA\", \"Digit1\", \"F5\" "
            "or \"ArrowUp\"");
}

TEST(Accelerator, every_alias_of_a_key_gives_that_key) {
  struct Case {
    std::vector<const char*> names;
    KeyCode key;
  };
  // The names mix upper and lower case on purpose, since a lookup ignores the case of ASCII
  // letters. Where a row lists several names, each is looked up by itself and has to give the same
  // key.
  const Case cases[] = {
      {{"\\", "backslash"}, KeyCode::Backslash},
      {{"[", "BracketLeft"}, KeyCode::BracketLeft},
      {{"]", "bracketright"}, KeyCode::BracketRight},
      {{",", "Comma"}, KeyCode::Comma},
      {{"0", "digit0"}, KeyCode::Digit0},
      {{"9", "Digit9"}, KeyCode::Digit9},
      {{"=", "equal"}, KeyCode::Equal},
      {{"z", "KEYZ"}, KeyCode::KeyZ},
      {{"-", "minus"}, KeyCode::Minus},
      {{".", "period"}, KeyCode::Period},
      {{"'", "quote"}, KeyCode::Quote},
      {{";", "semicolon"}, KeyCode::Semicolon},
      {{"/", "slash"}, KeyCode::Slash},
      {{"Backspace"}, KeyCode::Backspace},
      {{"capslock"}, KeyCode::CapsLock},
      {{"Enter"}, KeyCode::Enter},
      {{"space"}, KeyCode::Space},
      {{"tab"}, KeyCode::Tab},
      {{"delete"}, KeyCode::Delete},
      {{"end"}, KeyCode::End},
      {{"home"}, KeyCode::Home},
      {{"insert"}, KeyCode::Insert},
      {{"pagedown"}, KeyCode::PageDown},
      {{"pageup"}, KeyCode::PageUp},
      {{"printscreen"}, KeyCode::PrintScreen},
      {{"scrolllock"}, KeyCode::ScrollLock},
      {{"numlock"}, KeyCode::NumLock},
      {{"pause", "PauseBreak"}, KeyCode::Pause},
      {{"escape", "esc"}, KeyCode::Escape},
      {{"ArrowUp", "up"}, KeyCode::ArrowUp},
      {{"ArrowDown", "down"}, KeyCode::ArrowDown},
      {{"ArrowLeft", "left"}, KeyCode::ArrowLeft},
      {{"ArrowRight", "right"}, KeyCode::ArrowRight},
      {{"numpad7", "num7"}, KeyCode::Numpad7},
      {{"NumpadAdd", "numadd", "numpadplus", "numplus"}, KeyCode::NumpadAdd},
      {{"NumpadDecimal", "numdecimal"}, KeyCode::NumpadDecimal},
      {{"NumpadDivide", "numdivide"}, KeyCode::NumpadDivide},
      {{"NumpadEnter", "numenter"}, KeyCode::NumpadEnter},
      {{"NumpadEqual", "numequal"}, KeyCode::NumpadEqual},
      {{"NumpadMultiply", "nummultiply"}, KeyCode::NumpadMultiply},
      {{"NumpadSubtract", "numsubtract"}, KeyCode::NumpadSubtract},
      {{"AudioVolumeDown", "volumedown"}, KeyCode::AudioVolumeDown},
      {{"AudioVolumeUp", "volumeup"}, KeyCode::AudioVolumeUp},
      {{"AudioVolumeMute", "volumemute"}, KeyCode::AudioVolumeMute},
      {{"MediaPlay"}, KeyCode::MediaPlay},
      {{"MediaPause"}, KeyCode::MediaPause},
      {{"MediaPlayPause"}, KeyCode::MediaPlayPause},
      {{"MediaStop"}, KeyCode::MediaStop},
      {{"MediaTrackNext"}, KeyCode::MediaTrackNext},
      {{"MediaTrackPrev", "MediaTrackPrevious"}, KeyCode::MediaTrackPrevious},
      {{"f1"}, KeyCode::F1},
      {{"F24"}, KeyCode::F24},
  };
  for (const auto& c : cases) {
    for (const char* name : c.names) {
      EXPECT_EQ(key_from_name(name), c.key) << name;
    }
  }
  // These look like names but give no key. "+" is the separator, "Super" is a modifier word, and
  // "Num10" goes past the ten number keys. IntlBackslash and MediaFastForward do exist as key
  // codes, yet they can't be written in an accelerator.
  for (const char* not_a_name : {"+", "Numpad", "IntlBackslash", "MediaFastForward", "Super", "F0", "KEY", "Num10"}) {
    EXPECT_FALSE(key_from_name(not_a_name).has_value()) << not_a_name;
  }
}

// The numbers matter beyond this enumeration, because a key's number is the lower half of every
// shortcut id. A key inserted in the middle would shift the ids of all keys after it.
TEST(Accelerator, key_order_and_names_are_the_fixed_ones) {
  EXPECT_EQ(static_cast<int>(KeyCode::KeyK), 29);
  EXPECT_EQ(static_cast<int>(KeyCode::KeyM), 31);
  EXPECT_EQ(key_code_name(KeyCode::Backquote), "Backquote");
  EXPECT_EQ(key_code_name(KeyCode::MediaPlayPause), "MediaPlayPause");
  EXPECT_EQ(static_cast<int>(KeyCode::MediaPlayPause), 131);
  EXPECT_EQ(key_code_name(KeyCode::F35), "F35");
  EXPECT_EQ(key_code_name(KeyCode::ZoomToggle), "ZoomToggle");
  // Goes from number to name, so it also notices when the name list slips against the enumeration
  // in its later part.
  EXPECT_EQ(key_code_name(static_cast<KeyCode>(195)), "BrightnessDown");
}

// Meta and Super mean the same modifier, so they are made one before the id is computed. Otherwise
// the same key press could have two ids, and a shortcut stored under one would not be found under
// the other.
TEST(Accelerator, meta_is_folded_into_super_when_a_shortcut_is_made) {
  auto with_meta = ParsedShortcut::make(kModifierMeta | kModifierShift, KeyCode::KeyM);
  EXPECT_EQ(with_meta.modifiers, kModifierShift | kModifierSuper);
  EXPECT_EQ(with_meta.id, 0x2200001Fu);
  EXPECT_EQ(with_meta, ParsedShortcut::make(kModifierShift | kModifierSuper, KeyCode::KeyM));
  // The description shows the id in decimal: 0x2200001F is 570425375.
  EXPECT_EQ(with_meta.description(), "shift+super+KeyM (id 570425375)");
}

namespace {

// A main loop that never runs: it either refuses what is posted or drops it unrun, as
// a loop does that ends with the task still queued.
class HandOffLoop final : public platform::MainLoop {
 public:
  // The two ways a hand-off can fail: refuse tells the poster at once, while drop accepts the task
  // and the failure shows later.
  enum class Mode { refuse, drop };
  explicit HandOffLoop(Mode mode) : mode_(mode) {}

 protected:
  // Runs on the thread that posts. Neither branch calls the task, so a request that did succeed
  // would have to have gone around the loop.
  bool do_post(Task task) override {
    if (mode_ == Mode::refuse) return false;
    // Destroys the task before returning, and with it whatever it captured. That is the one sign a
    // waiting caller gets that no answer will come; if the task were kept, the caller could wait
    // for ever.
    task = nullptr;
    return true;
  }

 private:
  Mode mode_;
};

}  // namespace

// The two failures have different texts, so a log tells whether the loop was already closed to
// posts or ended with the request still queued.
TEST(HotKeyManager, a_request_the_main_loop_drops_or_refuses_fails_with_its_text) {
  platform::headless::HeadlessHotKeys keys;
  struct Case {
    HandOffLoop::Mode mode;
    std::string text;
  };
  // The cases are built in place and live until the loop ends, as the range keeps its temporary
  // list alive.
  for (const Case& c : {Case{HandOffLoop::Mode::drop, "receiving on a closed channel"},
                        Case{HandOffLoop::Mode::refuse, platform::kLoopGone}}) {
    HandOffLoop loop(c.mode);  // this thread is its main thread
    HotKeyManager manager(loop, keys, [](std::uint32_t, HotKeyState) {});
    auto shortcut = ParsedShortcut::make(kModifierControl, KeyCode::KeyK);
    // Both are written by the calling thread and read here after the join, so they need no lock.
    support::Status registered;
    support::Status unregistered;
    // The requests come from a second thread because that is what sends them through the loop's
    // queue.
    std::thread caller([&] {
      registered = manager.register_shortcut(shortcut);
      unregistered = manager.unregister_shortcuts({shortcut});
    });
    // Joins before the first assertion. A failing ASSERT returns from the test, and destroying a
    // thread that is still joinable would end the whole process.
    caller.join();
    ASSERT_FALSE(registered.ok()) << c.text;
    EXPECT_EQ(registered.error().message, c.text);
    ASSERT_FALSE(unregistered.ok()) << c.text;
    EXPECT_EQ(unregistered.error().message, c.text);
    // The platform was never asked, so a failed request leaves no key registered behind the
    // caller's back.
    EXPECT_TRUE(keys.table().empty());
  }
}
