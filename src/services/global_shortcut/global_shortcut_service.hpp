// System-wide keyboard shortcuts for the shell and the page. The shell registers its
// own through `register_with_handler`; the page registers, unregisters and queries
// shortcuts with the commands "register", "unregister", "is_registered" and
// "unregister_all", and hears each press and release on the channel it passed, as
// {"shortcut": canonical text, "id": identifier, "state": "Pressed" | "Released"}.
//
// The shortcuts the shell registers natively (its toggle) belong to it: the page's
// "unregister" and "unregister_all" leave them registered, and the page's "register"
// of one of them is refused with `reserved_shortcut_text`. "CommandOrControl" in the
// page's accelerators means what the platform's hot keys say (Control on Linux).
//
// Locks: the registry's mutex first, then the hot-key manager's. Every registration
// and unregistration with the system happens on the main thread.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "bridge/channel.hpp"
#include "bridge/command_table.hpp"
#include "bridge/service.hpp"
#include "services/global_shortcut/accelerator.hpp"
#include "services/global_shortcut/hot_key_manager.hpp"
#include "services/global_shortcut/shortcut_registry.hpp"

namespace tenquill::services {

// "HotKey reserved by the shell: {}", with the canonical text: the page asked for a
// shortcut the shell holds.
std::string reserved_shortcut_text(const ParsedShortcut& shortcut);

class GlobalShortcutService final : public bridge::Service {
 public:
  // `presets` are registered while the service initialises, with no handler of their
  // own; `service_handler` hears every registered shortcut after its own handler. The
  // shell passes neither.
  explicit GlobalShortcutService(std::shared_ptr<bridge::ChannelDataQueue> channel_queue,
                                 std::vector<ParsedShortcut> presets = {}, ShortcutHandler service_handler = {});
  // Main thread: lets go of every hot key the system still holds for the service.
  ~GlobalShortcutService() override;

  // Main thread. Installs the hot-key event handler, then registers the presets; the
  // first failure fails start-up.
  support::Status init(bridge::App& app) override;

  // Main thread, for the page's commands. "register" is answered once the system has
  // answered for every shortcut of the call; the others answer at once.
  bool handle_command(bridge::App& app, bridge::Invocation& call) override;

  // Main thread, after `init`. Registers the shortcut with the system and, once the
  // system grants it, records it as the shell's own with `handler`, replacing an earlier
  // entry of the same identifier. `registered` hears the outcome, at once or later as
  // the platform's hot keys answer (`HotKeyManager::request_shortcut`, whose errors it
  // gets). `description` is what desktops that list their bindings call it; the page's
  // shortcuts go without one, and the backend names their keys.
  void request_with_handler(const ParsedShortcut& shortcut, ShortcutHandler handler,
                            HotKeyManager::Registered registered, std::string description = {});

  // Any thread, after `init`: `request_with_handler`, waited for as
  // `HotKeyManager::wait_for` says (on the main thread only where the system answers
  // at once).
  support::Status register_with_handler(const ParsedShortcut& shortcut, ShortcutHandler handler);

  // Any thread. Whether the registry holds the shortcut; the system is not asked.
  bool is_registered(const ParsedShortcut& shortcut) const;

 private:
  static const bridge::CommandTable<GlobalShortcutService>& commands();
  bridge::CommandResult register_command(const bridge::Invocation& call);
  bridge::CommandResult unregister_command(const bridge::Invocation& call);
  bridge::CommandResult is_registered_command(const bridge::Invocation& call) const;
  bridge::CommandResult unregister_all_command();
  struct PageRegistration;
  void request_one(const ParsedShortcut& shortcut, std::shared_ptr<const ShortcutHandler> handler, ShortcutOwner owner,
                   HotKeyManager::Registered registered, std::string description = {});
  // Takes a page shortcut granted after its call was refused out of the registry and
  // gives it back to the system.
  void let_go(const ParsedShortcut& shortcut);
  // Lets go of page shortcuts still waiting for the system's answer, which then refuses them.
  void take_back_waiting(const std::vector<ParsedShortcut>& shortcuts);
  void deliver(std::uint32_t id, platform::HotKeyState state);

  const std::shared_ptr<bridge::ChannelDataQueue> channel_queue_;
  const std::vector<ParsedShortcut> presets_;
  const ShortcutHandler service_handler_;
  ShortcutRegistry registry_;
  const bridge::App* app_ = nullptr;                                        // set by init, main thread
  platform::PrimaryModifier primary_ = platform::PrimaryModifier::control;  // set by init
  std::unique_ptr<HotKeyManager> manager_;                                  // created by init
  std::map<std::uint32_t, ParsedShortcut> waiting_;  // the page's, asked for and not yet answered; main thread
};

}  // namespace tenquill::services
