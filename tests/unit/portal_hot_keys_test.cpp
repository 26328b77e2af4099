// The portal's side of global shortcuts that needs no bus: the trigger text a hot key
// asks for (the US name of the key's position and the modifier words), which triggers
// name the same keys, the description a page's shortcut gets, the session token, the
// shortcut ids the portal hands back, and the window host's choice of GDK backend and
// of the launch's activation token from the environment.
#include "platform/freedesktop/portal_hot_keys.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/gtk/session_environment.hpp"

namespace {

using namespace tenquill::platform;
using namespace tenquill::platform::freedesktop;

TEST(PortalTrigger, names_the_us_key_of_the_position_after_the_modifier_words) {
  struct Case {
    const char* name;
    KeyChord chord;
    std::optional<std::string> trigger;
  };
  const Case cases[] = {
      {"the toggle", {KeyCode::KeyM, kModifierShift | kModifierSuper}, "LOGO+SHIFT+m"},
      {"every modifier, in the fixed order",
       {KeyCode::KeyK, kModifierShift | kModifierControl | kModifierAlt | kModifierSuper},
       "LOGO+CTRL+ALT+SHIFT+k"},
      {"Meta is the logo key too", {KeyCode::KeyK, kModifierMeta}, "LOGO+k"},
      {"punctuation by its keysym name", {KeyCode::BracketLeft, kModifierAlt}, "ALT+bracketleft"},
      {"a digit of the main block", {KeyCode::Digit1, kModifierControl}, "CTRL+1"},
      {"a function key alone", {KeyCode::F5, 0}, "F5"},
      {"a keypad digit by its digit, with Num Lock", {KeyCode::Numpad1, kModifierControl}, "CTRL+NUM+KP_1"},
      {"the keypad's decimal point too", {KeyCode::NumpadDecimal, kModifierAlt}, "ALT+NUM+KP_Decimal"},
      {"a keypad operator", {KeyCode::NumpadAdd, 0}, "KP_Add"},
      {"a media key", {KeyCode::MediaPlayPause, kModifierShift}, "SHIFT+XF86AudioPlay"},
      {"a key with no position here", {KeyCode::F21, 0}, std::nullopt},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(portal_trigger(row.chord), row.trigger);
  }
}

TEST(ShortcutNotation, writes_the_keys_as_the_desktop_shows_them) {
  struct Case {
    KeyChord chord;
    LogoKeyName logo;
    const char* text;
  };
  const Case cases[] = {
      {{KeyCode::KeyM, kModifierShift | kModifierSuper}, LogoKeyName::meta, "Meta+Shift+M"},
      {{KeyCode::KeyM, kModifierShift | kModifierSuper}, LogoKeyName::super, "Super+Shift+M"},
      {{KeyCode::KeyK, kModifierShift | kModifierControl | kModifierAlt}, LogoKeyName::super, "Ctrl+Alt+Shift+K"},
      {{KeyCode::BracketLeft, kModifierControl}, LogoKeyName::super, "Ctrl+["},
      {{KeyCode::Digit1, kModifierAlt}, LogoKeyName::super, "Alt+1"},
      {{KeyCode::F5, 0}, LogoKeyName::super, "F5"},
      {{KeyCode::Space, kModifierControl}, LogoKeyName::super, "Ctrl+Space"},
      {{KeyCode::PageUp, 0}, LogoKeyName::super, "PageUp"},
      {{KeyCode::Numpad1, kModifierControl}, LogoKeyName::super, "Ctrl+Numpad1"},
      {{KeyCode::MediaPlayPause, 0}, LogoKeyName::super, "MediaPlayPause"},
  };
  for (const auto& row : cases) EXPECT_EQ(shortcut_notation(row.chord, row.logo), row.text) << row.text;
}

TEST(SameKeys, the_portal_syntax_and_a_desktops_notation_name_the_same_keys) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"LOGO+SHIFT+m", "Meta+Shift+M", true},
      {"LOGO+SHIFT+m", "Shift+Super+m", true},
      {"CTRL+SHIFT+k", "Control+Shift+K", true},
      {"CTRL+SHIFT+bracketleft", "Ctrl+Shift+[", true},  // KDE Plasma writes the character a key types
      {"CTRL+ALT+comma", "Ctrl+Alt+,", true},
      {"ALT+SHIFT+slash", "Alt+Shift+/", true},
      {"CTRL+SHIFT+grave", "Ctrl+Shift+`", true},
      {"CTRL+ALT+Delete", "Ctrl+Alt+Del", true},  // and Qt's short names
      {"CTRL+Prior", "Ctrl+PgUp", true},
      {"CTRL+SHIFT+space", "Ctrl+Shift+Space", true},
      {"LOGO+ALT+Return", "Meta+Alt+Return", true},
      {"CTRL+plus", "Ctrl++", true},
      {"SHIFT+XF86AudioPlay", "Shift+Media Play", true},
      {"CTRL+SHIFT+l", "CTRL+ALT+l", false},
      {"CTRL+SHIFT+l", "CTRL+SHIFT+k", false},
      {"CTRL+ALT+NUM+KP_1", "Ctrl+Alt+Num+1", true},  // KDE Plasma writes the keypad so
      {"CTRL+ALT+KP_1", "CTRL+ALT+NUM+KP_1", true},   // a keypad digit comes with Num Lock
      {"CTRL+NUM+KP_Add", "Ctrl+Num++", true},
      {"CTRL+ALT+NUM+KP_1", "Ctrl+Alt+1", false},  // the keypad's digit is another key
      {"CTRL+KP_Add", "Ctrl++", false},
      {"CTRL+KP_Enter", "Ctrl+Enter", true},  // Qt's Enter is the keypad's
      {"CTRL+Return", "Ctrl+Enter", false},
      {"LOGO+SHIFT+m", "SHIFT+m", false},
      {"CTRL+bracketleft", "Ctrl+]", false},
      {"CTRL+SHIFT+k", "", false},
      {"", "", true},
      {"CTRL+nosuchkey", "Ctrl+NoSuchKey", true},  // a word that names no key is compared as it is
  };
  for (const auto& row : cases) {
    EXPECT_EQ(same_keys(row.a, row.b), row.same) << row.a << " / " << row.b;
    EXPECT_EQ(same_keys(row.b, row.a), row.same) << row.b << " / " << row.a;
  }
}

TEST(ShortcutNotation, the_logo_key_is_meta_on_kde_and_super_elsewhere) {
  const std::pair<const char*, LogoKeyName> cases[] = {
      {"KDE", LogoKeyName::meta},   {"ubuntu:KDE", LogoKeyName::meta}, {"GNOME", LogoKeyName::super},
      {"KDEX", LogoKeyName::super}, {"", LogoKeyName::super},          {nullptr, LogoKeyName::super},
  };
  for (const auto& [desktop, logo] : cases) {
    EXPECT_EQ(logo_key_name_of(desktop), logo) << (desktop == nullptr ? "<unset>" : desktop);
  }
}

TEST(PortalSession, the_session_token_names_the_application_as_a_path_element) {
  EXPECT_EQ(session_token_for("tenquill"), "tenquill");
  EXPECT_EQ(session_token_for("app.tenquill-dev 2"), "app_tenquill_dev_2");
  EXPECT_EQ(session_token_for(""), "tenquill");
  EXPECT_EQ(session_token_for(std::string(100, 'a')), std::string(64, 'a'));
  EXPECT_EQ(session_token_for("caf\xc3\xa9"), "caf__");
}

TEST(PortalShortcutId, round_trips_identifiers_and_refuses_other_ids) {
  // The values include both ends of the 32-bit range, so a signed or narrower conversion on either
  // side would break the round trip.
  for (std::uint32_t id : {0u, 31u, 0x2200001Fu, 0xFFFFFFFFu}) {
    EXPECT_EQ(hot_key_id_of(portal_shortcut_id(id)), id) << id;
  }
  // The number is written in decimal: 0x2200001F is 570425344 + 31 = 570425375.
  EXPECT_EQ(portal_shortcut_id(0x2200001F), "hot-key-570425375");
  // An id has one accepted spelling, so a leading zero, a sign, a trailing space or other letter
  // case is refused instead of being read as a number. 4294967296 is one more than the largest
  // 32-bit value and must not wrap to 0.
  for (const char* other : {"", "hot-key-", "hot-key-x", "hot-key-012", "hot-key-4294967296", "hot-key-1 ",
                            "hot-key--1", "toggle", "HOT-KEY-1"}) {
    EXPECT_EQ(hot_key_id_of(other), std::nullopt) << other;
  }
}

TEST(GtkPlatformEnvironment, wayland_sessions_run_on_wayland_and_gdk_backend_decides) {
  struct Case {
    const char* name;
    const char* gdk_backend;
    const char* wayland_display;
    const char* display;
    const char* allowed;  // null: GDK chooses by itself
  };
  const Case cases[] = {
      {"wayland with xwayland", nullptr, "wayland-0", ":0", "wayland,x11"},
      {"wayland alone", nullptr, "wayland-0", nullptr, "wayland,x11"},
      {"x11 alone", nullptr, nullptr, ":0", "x11"},
      {"an empty WAYLAND_DISPLAY is unset", nullptr, "", ":0", "x11"},
      {"GDK_BACKEND decides", "x11", "wayland-0", ":0", nullptr},
      {"an empty GDK_BACKEND is unset", "", "wayland-0", ":0", "wayland,x11"},
      {"no display named", nullptr, nullptr, nullptr, nullptr},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const char* allowed =
        tenquill::platform::gtk::allowed_gdk_backends(row.gdk_backend, row.wayland_display, row.display);
    EXPECT_EQ(allowed == nullptr ? std::string("<none>") : std::string(allowed),
              row.allowed == nullptr ? std::string("<none>") : std::string(row.allowed));
  }
}

TEST(GtkPlatformEnvironment, the_activation_token_prefers_xdg_activation_over_the_startup_id) {
  EXPECT_EQ(tenquill::platform::gtk::activation_token_from_environment("wayland-token", "x11-id"), "wayland-token");
  EXPECT_EQ(tenquill::platform::gtk::activation_token_from_environment(nullptr, "x11-id"), "x11-id");
  EXPECT_EQ(tenquill::platform::gtk::activation_token_from_environment("", "x11-id"), "x11-id");
  EXPECT_EQ(tenquill::platform::gtk::activation_token_from_environment(nullptr, nullptr), "");
  EXPECT_EQ(tenquill::platform::gtk::activation_token_from_environment("", ""), "");
}

TEST(GtkPlatformEnvironment, a_linux_desktop_tells_linux_ctrl_and_the_title_bars_double_click) {
  using tenquill::platform::PrimaryModifier;
  using tenquill::platform::TitlebarDoubleClick;
  const std::pair<const char*, TitlebarDoubleClick> cases[] = {
      {"toggle-maximize", TitlebarDoubleClick::toggle_maximize},
      {"toggle-maximize-horizontally", TitlebarDoubleClick::toggle_maximize},
      {"toggle-maximize-vertically", TitlebarDoubleClick::toggle_maximize},
      {"minimize", TitlebarDoubleClick::minimize},
      {"none", TitlebarDoubleClick::none},
      {"lower", TitlebarDoubleClick::none},
      {"menu", TitlebarDoubleClick::none},
      {"", TitlebarDoubleClick::toggle_maximize},
      {"something-new", TitlebarDoubleClick::toggle_maximize},
  };
  for (const auto& [setting, action] : cases) {
    auto facts = tenquill::platform::gtk::linux_facts(setting);
    EXPECT_EQ(facts.os_name, "linux");
    EXPECT_EQ(facts.primary_modifier, PrimaryModifier::control);
    EXPECT_EQ(facts.titlebar_double_click, action) << setting;
    EXPECT_FALSE(facts.double_click_on_release);
  }
}

}  // namespace
