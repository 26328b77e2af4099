// The X11 hot keys where no X11 display is open: the reason a session without one
// gives (a Wayland session, no display at all, a display that cannot be opened) and
// the X modifier state of a media key as the modifier set of its event.
#include "platform/gtk/x11_hot_keys.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/gtk/glib_main_loop.hpp"

namespace {

using tenquill::platform::HotKeyAnswer;
using tenquill::platform::HotKeyRefusal;
using tenquill::platform::HotKeyRequest;
using tenquill::platform::KeyChord;
using tenquill::platform::KeyCode;
using tenquill::platform::MediaKeyEvent;
using tenquill::platform::Modifiers;
using tenquill::platform::TapDecision;
using tenquill::platform::gtk::DisplayKind;
using tenquill::platform::gtk::GlibMainLoop;
using tenquill::platform::gtk::missing_x11_reason;
using tenquill::platform::gtk::modifiers_for_x_state;
using tenquill::platform::gtk::X11HotKeys;

struct ReasonCase {
  const char* name;
  DisplayKind kind;
  const char* display;
  const char* wayland_display;
  const char* reason;
};

const ReasonCase kReasonCases[] = {
    {"x11 display", DisplayKind::x11, ":0", nullptr, ""},
    {"x11 display beside a wayland one", DisplayKind::x11, ":0", "wayland-0", ""},
    {"wayland alone", DisplayKind::other, nullptr, "wayland-0",
     "global shortcuts need an X11 session (WAYLAND_DISPLAY is set, no DISPLAY)"},
    {"wayland alone, DISPLAY empty", DisplayKind::other, "", "wayland-0",
     "global shortcuts need an X11 session (WAYLAND_DISPLAY is set, no DISPLAY)"},
    {"wayland chosen although DISPLAY is set", DisplayKind::other, ":0", "wayland-0",
     "global shortcuts need an X11 session (the display in use is not X11)"},
    {"no display opened, wayland named", DisplayKind::none, nullptr, "wayland-0",
     "global shortcuts need an X11 session (WAYLAND_DISPLAY is set, no DISPLAY)"},
    {"no display at all", DisplayKind::none, nullptr, nullptr, "global shortcuts need an X11 session (no DISPLAY)"},
    {"empty names", DisplayKind::none, "", "", "global shortcuts need an X11 session (no DISPLAY)"},
    {"display that cannot be opened", DisplayKind::none, ":93", nullptr,
     "global shortcuts need an X11 session (cannot open the display :93)"},
};

TEST(X11HotKeys, a_session_without_an_x11_display_names_what_is_missing) {
  for (const ReasonCase& row : kReasonCases) {
    EXPECT_EQ(missing_x11_reason(row.kind, row.display, row.wayland_display), row.reason) << row.name;
  }
}

TEST(X11HotKeys, the_x_state_of_a_media_key_becomes_the_modifiers_of_its_event) {
  // X's masks: Shift 1, Lock 2, Control 4, Mod1 8, Mod2 16, Mod4 64.
  struct ModifierCase {
    const char* name;
    unsigned state;
    Modifiers modifiers;
  };
  using namespace tenquill::platform;
  const ModifierCase cases[] = {
      {"none", 0, 0},
      {"shift", 1, kModifierShift},
      {"control", 4, kModifierControl},
      {"alt", 8, kModifierAlt},
      {"super", 64, kModifierSuper},
      {"all four", 1 | 4 | 8 | 64, kModifierShift | kModifierControl | kModifierAlt | kModifierSuper},
      {"the lock keys are no modifiers", 2 | 16, 0},
      {"shift with caps lock", 1 | 2, kModifierShift},
  };
  for (const ModifierCase& row : cases) EXPECT_EQ(modifiers_for_x_state(row.state, {}), row.modifiers) << row.name;
  // A mapping that puts Super on Mod3 (32) and Alt on Mod5 (128): the bits follow it.
  tenquill::platform::gtk::ModifierMasks moved;
  moved.super = 32;
  moved.alt = 128;
  EXPECT_EQ(modifiers_for_x_state(32 | 128, moved), kModifierSuper | kModifierAlt);
  EXPECT_EQ(modifiers_for_x_state(8 | 64, moved), 0u) << "Mod1 and Mod4 mean nothing under that mapping";
}

// Restores an environment variable when the test ends.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(X11HotKeys, without_a_display_every_request_fails_with_the_reason) {
  // The toolkit was never started here, as in a session whose display it could not open.
  ScopedEnv display("DISPLAY", nullptr);
  ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-7");
  GlibMainLoop loop;
  X11HotKeys keys(loop);
  const std::string reason = "global shortcuts need an X11 session (WAYLAND_DISPLAY is set, no DISPLAY)";
  auto available = keys.available();
  ASSERT_FALSE(available);
  EXPECT_EQ(available.error().message, reason);
  auto tap = keys.start_media_key_tap([](const MediaKeyEvent&) { return TapDecision::swallow; });
  ASSERT_FALSE(tap);
  EXPECT_EQ(tap.error().message, reason);
  // Answered at once, through the same callback as every backend's answers.
  std::optional<HotKeyAnswer> answer;
  keys.request_hot_key(HotKeyRequest{KeyChord{KeyCode::KeyM, tenquill::platform::kModifierShift}, 1, "shift+KeyM", {}},
                       [&answer](HotKeyAnswer given) { answer = std::move(given); });
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->refusal, HotKeyRefusal::invalid);
}

}  // namespace
