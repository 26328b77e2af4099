// The global shortcut service on the headless backend, with the test playing the page:
// the four commands and their list rules, presses and releases on the page's channel,
// media keys through the tap, and the hand-off of registrations to the main thread.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "bridge_harness.hpp"
#include "config/authorization.hpp"
#include "lib/toggle_shortcut.hpp"
#include "services/global_shortcut/global_shortcut_service.hpp"

using namespace tenquill;
using platform::HotKeyState;
using platform::KeyChord;
using platform::TapDecision;
using services::GlobalShortcutService;
using services::KeyCode;
using services::ParsedShortcut;
using tenquill::testing::body_text;
using tenquill::testing::BridgeHarness;
using tenquill::testing::header;
using tenquill::testing::in_page;

namespace {

constexpr platform::Modifiers kShift = platform::kModifierShift;
constexpr platform::Modifiers kSuper = platform::kModifierSuper;
constexpr platform::Modifiers kControl = platform::kModifierControl;
constexpr KeyCode kKeyJ = KeyCode::KeyJ;
constexpr KeyCode kKeyK = KeyCode::KeyK;
constexpr KeyCode kKeyL = KeyCode::KeyL;

// The body stays raw JSON text, so a string answer includes its quotes and an empty one reads
// "null". The default of ok is false, so an answer counts as good only after the header says so.
struct Answer {
  bool ok = false;
  std::string body;  // the JSON text of the result or of the error
};

Answer shortcut_call(BridgeHarness& h, const std::string& command, const std::string& body,
                     std::string content_type = "application/json") {
  auto response = h.invoke_over_scheme("plugin:global-shortcut|" + command, body, {}, std::move(content_type));
  if (!response) return {false, "<no answer>"};
  return {header(*response, "Tenquill-Response") == "ok", body_text(*response)};
}

// Quotes and escapes a plain text. It serves both ways: for building a request body and for
// comparing an expected error with the raw answer.
std::string json_string(const std::string& text) { return support::json_string_literal(text); }

// Asks the service through the page's command, so it shows the registry and not what the system
// holds; os_holds covers that side. A failed call is reported as a test failure and then counts as
// not registered.
bool is_registered(BridgeHarness& h, const std::string& accelerator) {
  auto answer = shortcut_call(h, "is_registered", "{\"shortcut\":" + json_string(accelerator) + "}");
  EXPECT_TRUE(answer.ok) << accelerator << ": " << answer.body;
  return answer.body == "true";
}

// The statement that hands one shortcut message to the page's channel handler.
std::string message_statement(std::uint32_t handler, const std::string& canonical, std::uint32_t id, const char* state,
                              int index) {
  return in_page("window.__TENQUILL_INTERNALS__.runCallback(" + std::to_string(handler) +
                 ", { message: {\"shortcut\":\"" + canonical + "\",\"id\":" + std::to_string(id) + ",\"state\":\"" +
                 state + "\"}, index: " + std::to_string(index) + " })");
}

// Control is passed as the primary modifier, as on the headless platform. Spelling and order do
// not matter, since the identifier comes from the parsed shortcut. An accelerator that does not
// parse is a mistake in the test and ends in value().
std::uint32_t id_of(const char* accelerator) {
  return services::parse_accelerator(accelerator, platform::PrimaryModifier::control).value().id;
}

// Looks into the table of the headless hot keys, on the main thread where it is changed. Media
// shortcuts are not in that table, so this helper is of no use for them.
bool os_holds(BridgeHarness& h, std::uint32_t id) {
  return h.driver().on_main([id](auto& p) { return p.services().hot_keys.table().count(id) == 1; }).value();
}

template <typename Change>
void change_hot_keys(BridgeHarness& h, Change change) {
  // Sets the headless backend to refuse or delay from here on; a setting stays until it is changed
  // again. The change has been carried out when this returns. The ASSERT leaves this helper and
  // not the test that called it.
  ASSERT_TRUE(h.driver().on_main([change](auto& p) { change(p.services().hot_keys); }).ok());
}

}  // namespace

TEST(GlobalShortcutCommands, a_page_shortcut_reports_press_then_release_on_its_channel) {
  BridgeHarness harness;
  GlobalShortcutService service(harness.queue());
  harness.run(
      [](BridgeHarness& h) {
        auto registered =
            shortcut_call(h, "register", R"({"shortcuts":["CommandOrControl+Shift+K"],"handler":"__CHANNEL__:77"})");
        ASSERT_TRUE(registered.ok) << registered.body;
        EXPECT_EQ(registered.body, "null");
        // CommandOrControl is Control on this platform: Shift+Control+KeyK.
        constexpr std::uint32_t kId = 0x0208001D;
        auto record = h.driver().on_main([](auto& p) { return p.services().hot_keys.table(); }).value();
        ASSERT_EQ(record.count(kId), 1u);
        EXPECT_EQ(record[kId], (KeyChord{kKeyK, kShift | kControl}));

        std::size_t before = h.evaluated().size();
        EXPECT_TRUE(h.driver().press_hot_key(KeyChord{kKeyK, kShift | kControl}, HotKeyState::pressed));
        EXPECT_TRUE(h.driver().press_hot_key(KeyChord{kKeyK, kShift | kControl}, HotKeyState::released));
        EXPECT_FALSE(
            h.driver().press_hot_key(KeyChord{kKeyK, kShift | kSuper}, HotKeyState::pressed));  // Super is not it
        EXPECT_FALSE(h.driver().press_hot_key(KeyChord{kKeyK, kShift}, HotKeyState::pressed));  // Shift+K is not it
        auto evaluated = h.wait_for_evaluations(before + 2);
        ASSERT_EQ(evaluated.size(), before + 2);
        EXPECT_EQ(evaluated[before], message_statement(77, "shift+control+KeyK", kId, "Pressed", 0));
        EXPECT_EQ(evaluated[before + 1], message_statement(77, "shift+control+KeyK", kId, "Released", 1));
      },
      {&service});
}

TEST(GlobalShortcutCommands, lists_are_parsed_first_then_registered_in_order_up_to_the_first_failure) {
  BridgeHarness harness;
  GlobalShortcutService service(harness.queue());
  harness.run(
      [](BridgeHarness& h) {
        auto unparsable =
            shortcut_call(h, "register", R"({"shortcuts":["Ctrl+K","Ctrl+Nope"],"handler":"__CHANNEL__:1"})");
        EXPECT_FALSE(unparsable.ok);
        EXPECT_EQ(unparsable.body, json_string(services::unknown_key_text("Nope")));
        EXPECT_FALSE(os_holds(h, id_of("Ctrl+K")));
        EXPECT_FALSE(is_registered(h, "Ctrl+K"));

        auto unmappable =
            shortcut_call(h, "register", R"({"shortcuts":["Ctrl+K","Ctrl+F21","Ctrl+L"],"handler":"__CHANNEL__:1"})");
        EXPECT_FALSE(unmappable.ok);
        EXPECT_EQ(unmappable.body, json_string("Unable to register hotkey: Unknown scancode for F21"));
        EXPECT_TRUE(os_holds(h, id_of("Ctrl+K")));
        EXPECT_TRUE(is_registered(h, "control+k"));
        EXPECT_FALSE(is_registered(h, "Ctrl+L"));
        EXPECT_FALSE(os_holds(h, id_of("Ctrl+L")));

        // The same shortcut again goes to the system again, which refuses what it holds.
        auto again = shortcut_call(h, "register", R"({"shortcuts":["Ctrl+K"],"handler":"__CHANNEL__:2"})");
        EXPECT_FALSE(again.ok);
        EXPECT_EQ(again.body, json_string("Unable to register hotkey: RegisterEventHotKey failed for KeyK"));
        EXPECT_TRUE(is_registered(h, "Ctrl+K"));

        change_hot_keys(h, [](auto& keys) {
          keys.refuse_with = platform::HotKeyAnswer{platform::HotKeyRefusal::taken, {}};
        });
        auto refused = shortcut_call(h, "register", R"({"shortcuts":["Alt+J"],"handler":"__CHANNEL__:1"})");
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.body, json_string("Unable to register hotkey: RegisterEventHotKey failed for KeyJ"));
        EXPECT_FALSE(is_registered(h, "Alt+J"));
      },
      {&service});
}

TEST(GlobalShortcutCommands, unregistering_forgets_the_shortcut_and_tolerates_unknown_ones) {
  BridgeHarness harness;
  GlobalShortcutService service(harness.queue());
  harness.run(
      [](BridgeHarness& h) {
        auto never = shortcut_call(h, "unregister", R"({"shortcuts":["Ctrl+Shift+Q"]})");
        EXPECT_TRUE(never.ok) << never.body;
        EXPECT_EQ(never.body, "null");

        ASSERT_TRUE(shortcut_call(h, "register", R"({"shortcuts":["Ctrl+K","Ctrl+L"],"handler":"__CHANNEL__:5"})").ok);
        auto unparsable = shortcut_call(h, "unregister", R"({"shortcuts":["Ctrl+K","Ctrl++"]})");
        EXPECT_FALSE(unparsable.ok);
        EXPECT_EQ(unparsable.body, json_string("Found empty token while parsing hotkey: Ctrl++"));
        EXPECT_TRUE(is_registered(h, "Ctrl+K"));
        EXPECT_TRUE(os_holds(h, id_of("Ctrl+K")));

        auto removed = shortcut_call(h, "unregister", R"({"shortcuts":["ctrl + k"]})");
        EXPECT_TRUE(removed.ok) << removed.body;
        EXPECT_FALSE(is_registered(h, "Ctrl+K"));
        EXPECT_FALSE(os_holds(h, id_of("Ctrl+K")));
        std::size_t before = h.evaluated().size();
        EXPECT_FALSE(h.driver().press_hot_key(KeyChord{kKeyK, kControl}, HotKeyState::pressed));
        EXPECT_TRUE(h.driver().sync());
        EXPECT_EQ(h.evaluated().size(), before);

        // A refusal from the system rejects and leaves the registry as it was.
        change_hot_keys(h, [](auto& keys) { keys.refuse_unregister = "the system keeps it"; });
        auto refused = shortcut_call(h, "unregister", R"({"shortcuts":["Ctrl+L"]})");
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.body, json_string("Failed to unregister hotkey: control+KeyL (id 524318)"));
        EXPECT_TRUE(is_registered(h, "Ctrl+L"));
      },
      {&service});
}

TEST(GlobalShortcutCommands, unregister_all_empties_the_registry_even_when_the_system_refuses) {
  BridgeHarness harness;
  GlobalShortcutService service(harness.queue());
  harness.run(
      [](BridgeHarness& h) {
        ASSERT_TRUE(shortcut_call(h, "register", R"({"shortcuts":["Ctrl+L","Alt+J"],"handler":"__CHANNEL__:5"})").ok);
        change_hot_keys(h, [](auto& keys) { keys.refuse_unregister = "the system keeps it"; });
        auto refused = shortcut_call(h, "unregister_all", "{}");
        EXPECT_FALSE(refused.ok);
        // The first in identifier order: Alt+J before Ctrl+L.
        EXPECT_EQ(refused.body, json_string("Failed to unregister hotkey: alt+KeyJ (id 65564)"));
        EXPECT_FALSE(is_registered(h, "Alt+J"));
        EXPECT_FALSE(is_registered(h, "Ctrl+L"));

        change_hot_keys(h, [](auto& keys) { keys.refuse_unregister.reset(); });
        ASSERT_TRUE(shortcut_call(h, "register", R"({"shortcuts":["Ctrl+Shift+J"],"handler":"__CHANNEL__:5"})").ok);
        auto emptied = shortcut_call(h, "unregister_all", "{}");
        EXPECT_TRUE(emptied.ok) << emptied.body;
        EXPECT_EQ(emptied.body, "null");
        EXPECT_FALSE(is_registered(h, "Ctrl+Shift+J"));
        EXPECT_FALSE(os_holds(h, id_of("Ctrl+Shift+J")));
        EXPECT_FALSE(h.driver().press_hot_key(KeyChord{kKeyJ, kControl | kShift}, HotKeyState::pressed));
      },
      {&service});
}

TEST(GlobalShortcutCommands, registrations_the_desktop_answers_later_complete_the_call_in_the_calls_order) {
  BridgeHarness harness;
  GlobalShortcutService service(harness.queue());
  harness.run(
      [](BridgeHarness& h) {
        change_hot_keys(h, [](auto& keys) { keys.answer_later = true; });
        auto waiting = [&h] {
          return h.driver().on_main([](auto& p) { return p.services().hot_keys.waiting(); }).value();
        };
        auto wait_for_waiting = [&](std::size_t count) {
          auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
          while (waiting().size() < count && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
          ASSERT_EQ(waiting().size(), count);
        };
        auto answer = [&h](const char* accelerator, platform::HotKeyAnswer reply) {
          auto id = id_of(accelerator);
          EXPECT_TRUE(h.driver()
                          .on_main([id, reply](auto& p) { return p.services().hot_keys.answer_waiting(id, reply); })
                          .value())
              << accelerator;
        };
        auto register_later = [&h](std::string body) {
          return std::async(std::launch::async, [&h, body] { return shortcut_call(h, "register", body); });
        };
        const platform::HotKeyAnswer granted{};

        // All three are asked for at once; the answers are taken in the call's order.
        auto refused = register_later(R"({"shortcuts":["Ctrl+K","Ctrl+L","Ctrl+J"],"handler":"__CHANNEL__:3"})");
        wait_for_waiting(3);
        answer("Ctrl+L", granted);
        EXPECT_TRUE(is_registered(h, "Ctrl+L"));
        EXPECT_EQ(refused.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "answered before Ctrl+K";
        answer("Ctrl+K", platform::HotKeyAnswer{platform::HotKeyRefusal::failed, "the user said no"});
        auto rejected = refused.get();
        EXPECT_FALSE(rejected.ok);
        EXPECT_EQ(rejected.body, json_string("Unable to register hotkey: the user said no"));
        // After the refusal nothing is the page's: L, granted earlier, and J, granted later.
        EXPECT_FALSE(is_registered(h, "Ctrl+L"));
        EXPECT_FALSE(os_holds(h, id_of("Ctrl+L")));
        answer("Ctrl+J", granted);
        EXPECT_FALSE(is_registered(h, "Ctrl+J"));
        EXPECT_FALSE(os_holds(h, id_of("Ctrl+J")));

        auto both = register_later(R"({"shortcuts":["Ctrl+K","Ctrl+L"],"handler":"__CHANNEL__:3"})");
        wait_for_waiting(2);
        answer("Ctrl+L", granted);
        answer("Ctrl+K", granted);
        auto resolved = both.get();
        EXPECT_TRUE(resolved.ok) << resolved.body;
        EXPECT_TRUE(is_registered(h, "Ctrl+K"));
        EXPECT_TRUE(is_registered(h, "Ctrl+L"));

        // Let go of while still waiting, by unregister and by unregister_all: the call
        // rejects and the shortcut stays unregistered.
        for (const char* let_go : {R"({"shortcuts":["Alt+J"]})", "ALL"}) {
          SCOPED_TRACE(let_go);
          auto taken = register_later(R"({"shortcuts":["Alt+J"],"handler":"__CHANNEL__:3"})");
          wait_for_waiting(1);
          bool all = std::string(let_go) == "ALL";
          EXPECT_TRUE(shortcut_call(h, all ? "unregister_all" : "unregister", all ? "{}" : let_go).ok);
          auto back = taken.get();
          EXPECT_FALSE(back.ok);
          EXPECT_EQ(back.body, json_string("Unable to register hotkey: taken back before it was answered"));
          EXPECT_FALSE(is_registered(h, "Alt+J"));
          EXPECT_TRUE(waiting().empty());
        }
        EXPECT_FALSE(is_registered(h, "Ctrl+K"));  // unregister_all took the page's others too
      },
      {&service});
}

TEST(GlobalShortcutCommands, the_shells_own_shortcut_counts_as_registered_and_stays_out_of_the_pages_reach) {
  BridgeHarness harness;
  GlobalShortcutService service(harness.queue());
  harness.run(
      [&service](BridgeHarness& h) {
        int toggles = 0;
        auto toggle = service.register_with_handler(
            lib::toggle_shortcut(),
            [&toggles](const bridge::App&, const ParsedShortcut&, const services::ShortcutEvent&) { ++toggles; });
        ASSERT_TRUE(toggle.ok()) << toggle.error().message;
        EXPECT_TRUE(is_registered(h, "Shift+Command+M"));
        EXPECT_TRUE(is_registered(h, "super+shift+m"));
        EXPECT_FALSE(is_registered(h, "Shift+M"));

        // The page lets go of it, of everything, then asks for it: it stays the shell's.
        ASSERT_TRUE(shortcut_call(h, "register", R"({"shortcuts":["Ctrl+K"],"handler":"__CHANNEL__:4"})").ok);
        auto unregistered = shortcut_call(h, "unregister", R"({"shortcuts":["Shift+Super+M","Ctrl+K"]})");
        EXPECT_TRUE(unregistered.ok) << unregistered.body;
        EXPECT_FALSE(is_registered(h, "Ctrl+K"));
        ASSERT_TRUE(shortcut_call(h, "register", R"({"shortcuts":["Ctrl+L"],"handler":"__CHANNEL__:4"})").ok);
        EXPECT_TRUE(shortcut_call(h, "unregister_all", "{}").ok);
        EXPECT_FALSE(is_registered(h, "Ctrl+L"));
        EXPECT_TRUE(is_registered(h, "Shift+Super+M"));
        EXPECT_TRUE(os_holds(h, lib::toggle_shortcut().id));
        auto taken =
            shortcut_call(h, "register", R"({"shortcuts":["Ctrl+J","shift+cmd+m"],"handler":"__CHANNEL__:4"})");
        EXPECT_FALSE(taken.ok);
        EXPECT_EQ(taken.body, json_string("HotKey reserved by the shell: shift+super+KeyM"));
        EXPECT_TRUE(is_registered(h, "Ctrl+J"));  // registered before the refusal, as for any failure
        std::size_t before = h.evaluated().size();
        EXPECT_TRUE(h.driver().press_hot_key(KeyChord{KeyCode::KeyM, kShift | kSuper}, HotKeyState::pressed));
        EXPECT_TRUE(h.driver().sync());
        EXPECT_EQ(h.driver().on_main([&](auto&) { return toggles; }).value(), 1);
        EXPECT_EQ(h.evaluated().size(), before) << "the press reached the page";
        auto malformed = shortcut_call(h, "is_registered", R"({"shortcut":"Shift+"})");
        EXPECT_FALSE(malformed.ok);
        EXPECT_EQ(malformed.body, json_string("Found empty token while parsing hotkey: Shift+"));
      },
      {&service});
}

TEST(GlobalShortcutCommands, malformed_arguments_are_refused_with_the_argument_texts) {
  BridgeHarness harness;
  GlobalShortcutService service(harness.queue());
  harness.run(
      [](BridgeHarness& h) {
        struct Case {
          const char* name;
          const char* command;
          std::string body;
          std::string error;
          std::string content_type = "application/json";
        };
        const Case cases[] = {
            {"no shortcuts", "register", R"({"handler":"__CHANNEL__:1"})",
             "command register missing required key shortcuts"},
            {"no handler", "register", R"({"shortcuts":["Ctrl+K"]})", "command register missing required key handler"},
            {"shortcuts not a list", "register", R"({"shortcuts":"Ctrl+K","handler":"__CHANNEL__:1"})",
             "invalid args `shortcuts` for command `register`: expected an array of strings"},
            {"a handler that is no channel", "register", R"({"shortcuts":["Ctrl+K"],"handler":5})",
             "invalid args `handler` for command `register`: invalid channel value `5`, expected a string in the "
             "`__CHANNEL__:ID` format"},
            {"a channel without an identifier", "register", R"({"shortcuts":["Ctrl+K"],"handler":"__CHANNEL__:x"})",
             "invalid args `handler` for command `register`: invalid channel ID"},
            {"no shortcut", "is_registered", "{}", "command is_registered missing required key shortcut"},
            {"bytes", "unregister", "\x01\x02",
             "command unregister expected a value for key shortcuts but the IPC call "
             "used a bytes payload",
             "application/octet-stream"},
        };
        for (const auto& c : cases) {
          auto answer = shortcut_call(h, c.command, c.body, c.content_type);
          EXPECT_FALSE(answer.ok) << c.name;
          EXPECT_EQ(answer.body, json_string(c.error)) << c.name;
        }
        EXPECT_FALSE(is_registered(h, "Ctrl+K"));  // nothing was registered on the way
        auto unknown = shortcut_call(h, "nope", "{}");
        EXPECT_FALSE(unknown.ok);
        EXPECT_EQ(unknown.body, json_string("Command nope not found"));
      },
      {&service});
}

TEST(GlobalShortcutMediaKeys, media_shortcuts_go_through_the_tap_which_is_on_while_one_is_registered) {
  BridgeHarness harness;
  GlobalShortcutService service(harness.queue());
  harness.run(
      [&service](BridgeHarness& h) {
        auto tap_on = [&h] {
          return h.driver().on_main([](auto& p) { return p.services().hot_keys.media_tap_on(); }).value();
        };
        auto registered = shortcut_call(
            h, "register", R"({"shortcuts":["MediaPlayPause","Shift+MediaTrackNext"],"handler":"__CHANNEL__:9"})");
        ASSERT_TRUE(registered.ok) << registered.body;
        EXPECT_TRUE(tap_on());
        EXPECT_EQ(h.driver().on_main([](auto& p) { return p.services().hot_keys.media_tap_starts(); }).value(), 1);
        EXPECT_TRUE(h.driver().on_main([](auto& p) { return p.services().hot_keys.table().empty(); }).value());
        // The tap is told of exactly the registered keys, so that a grabbing backend takes no other.
        auto selected = [&h] {
          return h.driver().on_main([](auto& p) { return p.services().hot_keys.selected_media_keys(); }).value();
        };
        using Chords = std::vector<KeyChord>;
        EXPECT_EQ(selected(), (Chords{{KeyCode::MediaPlayPause, 0}, {KeyCode::MediaTrackNext, kShift}}));

        std::size_t before = h.evaluated().size();
        auto deliver = [&h](KeyChord chord, HotKeyState state = HotKeyState::pressed) {
          return h.driver().press_media_key(chord, state);
        };
        EXPECT_EQ(deliver({KeyCode::MediaPlayPause, 0}), TapDecision::swallow);
        EXPECT_EQ(deliver({KeyCode::MediaPlayPause, 0}, HotKeyState::released), TapDecision::swallow);
        EXPECT_EQ(deliver({KeyCode::MediaTrackNext, 0}), TapDecision::pass);
        EXPECT_EQ(deliver({KeyCode::MediaTrackNext, kShift}), TapDecision::swallow);
        EXPECT_EQ(deliver({KeyCode::MediaRewind, 0}), TapDecision::pass);
        EXPECT_EQ(deliver({KeyCode::AudioVolumeUp, 0}), TapDecision::pass);  // not a media key of the tap
        auto evaluated = h.wait_for_evaluations(before + 3);
        ASSERT_EQ(evaluated.size(), before + 3);
        std::uint32_t play_pause = id_of("MediaPlayPause");
        EXPECT_EQ(evaluated[before], message_statement(9, "MediaPlayPause", play_pause, "Pressed", 0));
        EXPECT_EQ(evaluated[before + 1], message_statement(9, "MediaPlayPause", play_pause, "Released", 1));
        EXPECT_EQ(evaluated[before + 2],
                  message_statement(9, "shift+MediaTrackNext", id_of("Shift+MediaTrackNext"), "Pressed", 2));

        auto twice = shortcut_call(h, "register", R"({"shortcuts":["MediaPlayPause"],"handler":"__CHANNEL__:9"})");
        EXPECT_FALSE(twice.ok);
        EXPECT_EQ(twice.body, json_string("HotKey already registered: MediaPlayPause (id 131)"));
        auto no_code = shortcut_call(h, "register", R"({"shortcuts":["MediaPlay"],"handler":"__CHANNEL__:9"})");
        EXPECT_FALSE(no_code.ok);
        EXPECT_EQ(no_code.body, json_string("Unable to register hotkey: Unknown scancode for MediaPlay"));

        ASSERT_TRUE(shortcut_call(h, "unregister", R"({"shortcuts":["MediaPlayPause"]})").ok);
        EXPECT_TRUE(tap_on());
        EXPECT_EQ(selected(), (Chords{{KeyCode::MediaTrackNext, kShift}}));

        // A key another program holds is refused, and the tap keeps what it had.
        change_hot_keys(h, [](auto& keys) { keys.refuse_media_selection = "another program holds it"; });
        auto held = shortcut_call(h, "register", R"({"shortcuts":["MediaPlayPause"],"handler":"__CHANNEL__:9"})");
        EXPECT_FALSE(held.ok);
        EXPECT_EQ(held.body, json_string("Failed to watch media key event"));
        EXPECT_FALSE(is_registered(h, "MediaPlayPause"));
        EXPECT_TRUE(tap_on());
        change_hot_keys(h, [](auto& keys) { keys.refuse_media_selection.reset(); });
        ASSERT_TRUE(shortcut_call(h, "unregister", R"({"shortcuts":["Shift+MediaTrackNext","MediaTrackPrev"]})").ok);
        EXPECT_FALSE(tap_on());
        EXPECT_EQ(deliver({KeyCode::MediaPlayPause, 0}), std::nullopt);

        // A tap that cannot be made refuses, and does not block a later attempt. Rewind has
        // no name in accelerators: only the shell can register it.
        change_hot_keys(h, [](auto& keys) { keys.refuse_media_tap = "no event tap"; });
        auto no_tap = shortcut_call(h, "register", R"({"shortcuts":["MediaTrackPrev"],"handler":"__CHANNEL__:9"})");
        EXPECT_FALSE(no_tap.ok);
        EXPECT_EQ(no_tap.body, json_string("Failed to watch media key event"));
        EXPECT_FALSE(is_registered(h, "MediaTrackPrev"));
        change_hot_keys(h, [](auto& keys) { keys.refuse_media_tap.reset(); });
        auto rewind = ParsedShortcut::make(0, KeyCode::MediaRewind);
        int rewinds = 0;
        auto retried = service.register_with_handler(rewind, [&rewinds](const bridge::App&, const ParsedShortcut&,
                                                                        const services::ShortcutEvent&) { ++rewinds; });
        EXPECT_TRUE(retried.ok()) << retried.error().message;
        EXPECT_TRUE(tap_on());
        EXPECT_EQ(deliver({KeyCode::MediaRewind, 0}), TapDecision::swallow);
        EXPECT_EQ(h.driver().on_main([&](auto&) { return rewinds; }).value(), 1);
      },
      {&service});
}

namespace {

// Hot keys that note the thread of every registration and forward to the headless ones.
class ThreadNotingHotKeys final : public platform::HotKeys {
 public:
  explicit ThreadNotingHotKeys(platform::HotKeys& inner) : inner_(inner) {}
  void request_hot_key(const platform::HotKeyRequest& request, Answer answer) override {
    threads.push_back(std::this_thread::get_id());
    inner_.request_hot_key(request, std::move(answer));
  }
  support::Status unregister_hot_key(std::uint32_t id) override {
    threads.push_back(std::this_thread::get_id());
    return inner_.unregister_hot_key(id);
  }
  void set_handler(Handler handler) override { handler_ = std::move(handler); }  // the service keeps the inner one's
  support::Status start_media_key_tap(MediaHandler handler) override {
    return inner_.start_media_key_tap(std::move(handler));
  }
  void stop_media_key_tap() override { inner_.stop_media_key_tap(); }

  std::vector<std::thread::id> threads;  // main thread only

 private:
  platform::HotKeys& inner_;
  Handler handler_;
};

}  // namespace

TEST(GlobalShortcutThreads, registrations_from_another_thread_are_carried_out_on_the_main_thread) {
  BridgeHarness harness;
  GlobalShortcutService service(harness.queue());
  harness.run(
      [&service](BridgeHarness& h) {
        auto main_thread = h.driver().on_main([](auto&) { return std::this_thread::get_id(); }).value();
        ASSERT_NE(main_thread, std::this_thread::get_id());

        // The manager on its own, over hot keys that note the thread they are called on.
        std::optional<ThreadNotingHotKeys> keys;
        std::optional<services::HotKeyManager> manager;
        ASSERT_TRUE(h.driver()
                        .on_main([&](auto& p) {
                          keys.emplace(p.services().hot_keys);
                          manager.emplace(p.main_loop(), *keys, [](std::uint32_t, HotKeyState) {});
                        })
                        .ok());
        auto shortcut = ParsedShortcut::make(services::kModifierControl, KeyCode::KeyJ);
        EXPECT_TRUE(manager->register_shortcut(shortcut).ok());
        EXPECT_TRUE(manager->unregister_shortcuts({shortcut}).ok());
        ASSERT_TRUE(h.driver().on_main([&](auto&) { manager.reset(); }).ok());
        EXPECT_EQ(keys->threads, (std::vector<std::thread::id>{main_thread, main_thread}));

        // The service's native registration from this thread, and its handler on the main one.
        std::vector<std::pair<std::thread::id, HotKeyState>> calls;
        auto registered = service.register_with_handler(
            ParsedShortcut::make(services::kModifierControl, KeyCode::KeyL),
            [&calls](const bridge::App&, const ParsedShortcut&, const services::ShortcutEvent& event) {
              calls.emplace_back(std::this_thread::get_id(), event.state);
            });
        ASSERT_TRUE(registered.ok()) << registered.error().message;
        EXPECT_TRUE(h.driver().press_hot_key(KeyChord{kKeyL, kControl}, HotKeyState::pressed));
        EXPECT_TRUE(h.driver().press_hot_key(KeyChord{kKeyL, kControl}, HotKeyState::released));
        auto seen = h.driver().on_main([&](auto&) { return calls; }).value();
        EXPECT_EQ(seen, (std::vector<std::pair<std::thread::id, HotKeyState>>{{main_thread, HotKeyState::pressed},
                                                                              {main_thread, HotKeyState::released}}));
      },
      {&service});
}

TEST(GlobalShortcutCommands, the_permission_set_grants_the_page_register_and_unregister_only) {
  // The real configuration is used here, so a change to the granted permissions shows up in this
  // test. The authorizer is made from the configuration, and the harness calls the authorizer, so
  // both are declared before the harness.
  auto config = config::build_app_config_for_testing("https://app.tenquill.app/");
  ASSERT_TRUE(config.ok()) << config.error().message;
  config::Authorizer authorizer(*config);
  BridgeHarness harness;
  // Set before run, so that the commands below are decided by this authorizer.
  harness.authorize = [&authorizer](const config::CommandCall& call) { return authorizer.authorize(call); };
  GlobalShortcutService service(harness.queue());
  harness.run(
      [](BridgeHarness& h) {
        auto registered = shortcut_call(h, "register", R"({"shortcuts":["Ctrl+Shift+K"],"handler":"__CHANNEL__:3"})");
        EXPECT_TRUE(registered.ok) << registered.body;
        auto unregistered = shortcut_call(h, "unregister", R"({"shortcuts":["Ctrl+Shift+K"]})");
        EXPECT_TRUE(unregistered.ok) << unregistered.body;
        for (const char* command : {"is_registered", "unregister_all"}) {
          // The same body is sent to both commands; unregister_all has no use for the shortcut,
          // but the refusal does not depend on the arguments.
          auto refused = shortcut_call(h, command, R"({"shortcut":"Ctrl+Shift+K"})");
          EXPECT_FALSE(refused.ok) << command;
          // This message contains the full command with its plugin prefix, unlike the "not found"
          // text, which has the bare name. It therefore shows that the call was stopped by the
          // permission check and did not get as far as the service.
          EXPECT_EQ(refused.body,
                    json_string("Command plugin:global-shortcut|" + std::string(command) + " not allowed by ACL"));
        }
      },
      {&service});
}
