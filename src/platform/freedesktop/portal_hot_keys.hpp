// System-wide hot keys in a Wayland session, through the desktop portal's
// org.freedesktop.portal.GlobalShortcuts interface over the session bus. A Wayland
// compositor gives keys to the focused client only; the portal lets the desktop bind a
// shortcut for the shell and tell it of each press (Activated) and release
// (Deactivated), whichever application is in front.
//
// One portal session serves the shell. Every change to the set of hot keys binds the
// whole set again (BindShortcuts), and requests made before the loop turns go out
// together, so that a desktop that asks the user asks once. The desktop may refuse a
// shortcut or bind it to another key: a refusal answers the request with the portal's
// reason, another key is accepted and logged. Until the portal has answered whether it
// offers the interface at all, requests wait; when it does not, they are refused with
// the reason of `available`.
//
// Main thread only. Answers and presses arrive through the GLib main context.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/main_loop.hpp"
#include "platform/os_services.hpp"

namespace tenquill::platform::freedesktop {

// The name of the key at an evdev position on a US layout (the keysym name its first
// level carries there, for example "m", "bracketleft", "F5", "XF86AudioPlay"; the
// keypad's digits by their digit, "KP_1"): how the portal's trigger syntax spells a
// key. None for a position without a key there.
std::optional<std::string> us_key_name(std::uint32_t evdev_code);

// The preferred trigger of a hot key in the portal's syntax: the modifiers as LOGO,
// CTRL, ALT and SHIFT, then the key's US name, joined by "+", for example
// "LOGO+SHIFT+m". None for a key without a name.
std::optional<std::string> portal_trigger(std::uint32_t evdev_code, std::uint32_t carbon_modifiers);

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
  // A portal answers later only: use `request_hot_key`. Always the parameter status.
  int register_hot_key(std::uint32_t virtual_key_code, std::uint32_t carbon_modifiers, std::uint32_t id) override;
  // Refusals answer the status of a hot key that exists already (an id held or waiting)
  // or of an invalid one (a key without a trigger name), and the portal's own refusals
  // with their reason.
  void request_hot_key(const HotKeyRequest& request, Answer answer) override;
  // Binds what remains; answers 0, or the invalid status for an id not held.
  int unregister_hot_key(std::uint32_t id) override;
  void set_handler(Handler handler) override;
  // The portal binds shortcuts one by one and offers no tap of every media key.
  support::Status start_media_key_tap(MediaHandler handler) override;
  void stop_media_key_tap() override {}

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;  // weakly held by every pending D-Bus callback
};

}  // namespace tenquill::platform::freedesktop
