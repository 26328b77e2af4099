// The service's registry: every registered shortcut with its optional handler, behind
// one mutex. Handlers are called while that mutex is held, so a handler must return
// quickly and must not call back into the service. Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "bridge/app.hpp"
#include "platform/platform_types.hpp"
#include "services/global_shortcut/accelerator.hpp"
#include "support/result.hpp"

namespace tenquill::services {

struct ShortcutEvent {
  std::uint32_t id = 0;
  platform::HotKeyState state = platform::HotKeyState::pressed;
};

// Who registered a shortcut: the shell itself (natively, like the toggle shortcut) or
// the page through its commands. The page's commands never touch the shell's.
enum class ShortcutOwner { shell, page };

// Called on the main thread, with the registry's mutex held.
using ShortcutHandler =
    std::function<void(const bridge::App& app, const ParsedShortcut& shortcut, const ShortcutEvent& event)>;

class ShortcutRegistry {
 public:
  // Inserts or replaces the entry of the shortcut's identifier.
  void insert(const ParsedShortcut& shortcut, std::shared_ptr<const ShortcutHandler> handler, ShortcutOwner owner);
  // Removes the entries, dropping their handlers; absent ones are fine.
  void remove(const std::vector<ParsedShortcut>& shortcuts);
  bool contains(std::uint32_t id) const;
  // Who holds the identifier; none when nobody does.
  std::optional<ShortcutOwner> owner_of(std::uint32_t id) const;

  // Takes every entry of `owner` out, then calls `with_taken` with their shortcuts while
  // still holding the mutex; the registry holds none of them whatever it returns.
  support::Status take_all_of(ShortcutOwner owner,
                              const std::function<support::Status(const std::vector<ParsedShortcut>&)>& with_taken);

  // Looks the identifier up and, when present, calls its handler (if any) and then
  // `service_handler` (if any), with the mutex held. Unknown identifiers are ignored.
  void dispatch(const bridge::App& app, const ShortcutEvent& event, const ShortcutHandler* service_handler) const;

 private:
  struct Entry {
    ParsedShortcut shortcut;
    std::shared_ptr<const ShortcutHandler> handler;
    ShortcutOwner owner = ShortcutOwner::page;
  };
  mutable std::mutex mutex_;  // guards entries_; held while handlers run
  std::map<std::uint32_t, Entry> entries_;
};

}  // namespace tenquill::services
