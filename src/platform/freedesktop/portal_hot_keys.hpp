// System-wide hot keys in a Wayland session, through the desktop portal's
// org.freedesktop.portal.GlobalShortcuts interface over the session bus. A Wayland
// compositor gives keys to the focused client only; the portal lets the desktop bind a
// shortcut for the shell and tell it of each press (Activated) and release
// (Deactivated), whichever application is in front.
//
// One portal session serves the shell, named after the application (desktops list its
// shortcuts under that name), and opened with the first shortcut wanted. Its
// CreateSession carries the whole set in its options: a desktop that binds there (KDE
// Plasma) answers with what it bound, and then every later change opens a new session
// with the whole set, because its BindShortcuts would only open the desktop's settings.
// A desktop that follows the documented protocol binds the set with BindShortcuts,
// possibly after a dialog of its own, and every change binds the whole set again.
// Requests made before the loop turns go out together, so that a desktop that asks the
// user asks once. The desktop may refuse a shortcut, bind it to another key (accepted
// and logged, once for each change, however often the desktop lists it again), or list
// it with no key at all (an empty trigger: logged, naming the shortcut, and refused).
// The user may change a shortcut's keys in the desktop's settings later (logged the same
// way); one the desktop came to list with no key works again once the user gives it
// one. Until the portal has answered whether it offers the interface at all, requests
// wait; when it does not, they are refused with the reason of `available`.
//
// Main thread only. Answers and presses arrive through the GLib main context.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/main_loop.hpp"
#include "platform/os_services.hpp"

namespace tenquill::platform::freedesktop {

// The name of the key at an evdev position on a US layout (the keysym name its first
// level carries there, for example "m", "bracketleft", "F5", "XF86AudioPlay"; the
// keypad's digits by their digit, "KP_1"): how the portal's trigger syntax spells a
// key. None for a position without a key there.
std::optional<std::string> us_key_name(std::uint32_t evdev_code);

// The preferred trigger of a hot key in the portal's syntax: the modifiers as LOGO,
// CTRL, ALT and SHIFT (and NUM, Num Lock, for a keypad digit, which the keypad gives
// only with it), then the US name of the key's position, joined by "+", for example
// "LOGO+SHIFT+m" or "CTRL+NUM+KP_1". None for a key without a name.
std::optional<std::string> portal_trigger(const KeyChord& chord);

// Whether two triggers name the same keys, however each is written: in the portal's
// syntax ("LOGO+SHIFT+m", "CTRL+ALT+Delete") or as a desktop writes them for users
// ("Meta+Shift+M", "Ctrl+Alt+Del", "Ctrl+["): the modifiers in any order and case, the
// key by its keysym name, the character it types, or a desktop's short name for it.
bool same_keys(std::string_view a, std::string_view b);

// What the desktop calls the logo key: Meta on KDE, Super elsewhere.
enum class LogoKeyName { super, meta };

// The logo key's name on the desktops of an XDG_CURRENT_DESKTOP value (a colon-separated
// list; null when unset).
LogoKeyName logo_key_name_of(const char* current_desktop);

// A shortcut written as desktops write it for users: the modifiers as the logo key's
// name, "Ctrl", "Alt" and "Shift", then the character the key types on a US layout
// (letters in upper case) or, where it types none, the key's name, joined by "+", for
// example "Meta+Shift+M" or "Ctrl+F5". The description of a page's shortcut.
std::string shortcut_notation(const KeyChord& chord, LogoKeyName logo);

// The session token of an application name: its letters, digits and '_' (others as
// '_'), at most 64 of them; "tenquill" for an empty name.
std::string session_token_for(std::string_view application_name);

// The portal's shortcut id for a hot-key identifier, and back. Pure.
std::string portal_shortcut_id(std::uint32_t id);
std::optional<std::uint32_t> hot_key_id_of(std::string_view portal_id);

class PortalHotKeys final : public HotKeys {
 public:
  // Connects to the session bus and asks the portal, without waiting, whether it offers
  // global shortcuts.
  explicit PortalHotKeys(MainLoop& loop);
  ~PortalHotKeys() override;

  // Refused once the portal has said that it offers no global shortcuts, or the bus or
  // the portal's session failed; the error says which.
  support::Status available() const override;
  HotKeyAuthority authority() const override { return HotKeyAuthority::user; }
  // Answered later, when the desktop has bound or refused the shortcut. Refused at once
  // as taken for an id held or waiting and as invalid for a key without a trigger name;
  // the portal's own refusals carry their reason. An empty description is written
  // with `shortcut_notation`.
  void request_hot_key(const HotKeyRequest& request, Answer answer) override;
  // Binds what remains. Error: "no shortcut of the portal session holds this identifier".
  support::Status unregister_hot_key(std::uint32_t id) override;
  void set_handler(Handler handler) override;
  // The portal binds shortcuts one by one and offers no tap of every media key.
  support::Status start_media_key_tap(MediaHandler handler) override;
  void stop_media_key_tap() override {}

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;  // weakly held by every pending D-Bus callback
};

}  // namespace tenquill::platform::freedesktop
