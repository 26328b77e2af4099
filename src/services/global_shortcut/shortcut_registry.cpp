/*
 * Keeps granted shortcuts by identifier, each with its handler and owner, behind one mutex that
 * every method holds for its whole run. An entry goes in after the system's grant, and dispatch
 * looks it up for each press or release.
 */
#include "services/global_shortcut/shortcut_registry.hpp"

namespace tenquill::services {

void ShortcutRegistry::insert(const ParsedShortcut& shortcut, std::shared_ptr<const ShortcutHandler> handler,
                              ShortcutOwner owner) {
  std::lock_guard lock(mutex_);
  // Overwrites an entry of the same identifier, owner included.
  entries_[shortcut.id] = Entry{shortcut, std::move(handler), owner};
}

void ShortcutRegistry::remove(const std::vector<ParsedShortcut>& shortcuts) {
  std::lock_guard lock(mutex_);
  // Identifiers without an entry are skipped.
  for (const auto& shortcut : shortcuts) entries_.erase(shortcut.id);
}

bool ShortcutRegistry::contains(std::uint32_t id) const {
  std::lock_guard lock(mutex_);
  return entries_.count(id) != 0;
}

std::optional<ShortcutOwner> ShortcutRegistry::owner_of(std::uint32_t id) const {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(id);
  if (found == entries_.end()) return std::nullopt;
  return found->second.owner;
}

support::Status ShortcutRegistry::take_all_of(
    ShortcutOwner owner, const std::function<support::Status(const std::vector<ParsedShortcut>&)>& with_taken) {
  std::lock_guard lock(mutex_);
  std::vector<ParsedShortcut> taken;
  for (auto entry = entries_.begin(); entry != entries_.end();) {
    if (entry->second.owner != owner) {
      ++entry;
      continue;
    }
    // Copied first, since the erase destroys the entry; with page, shell, page entries, two are
    // taken and the shell's stays.
    taken.push_back(entry->second.shortcut);
    entry = entries_.erase(entry);
  }
  // Still under the mutex, and the entries stay removed whatever status comes back.
  return with_taken(taken);
}

void ShortcutRegistry::dispatch(const bridge::App& app, const ShortcutEvent& event,
                                const ShortcutHandler* service_handler) const {
  // Held across the handlers on purpose: a shortcut cannot be unregistered while its
  // handler runs.
  std::lock_guard lock(mutex_);
  auto found = entries_.find(event.id);
  // Without an entry, the service handler hears nothing either.
  if (found == entries_.end()) return;
  // Presets carry a null handler.
  if (found->second.handler && *found->second.handler) (*found->second.handler)(app, found->second.shortcut, event);
  if (service_handler != nullptr && *service_handler) (*service_handler)(app, found->second.shortcut, event);
}

}  // namespace tenquill::services
