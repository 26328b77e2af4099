// The runtime permission set: the capabilities of the configuration resolved against
// the permission catalogue into the tables every bridge call is checked against
// (allowed and denied commands by identifier), the scopes that services read, and the
// application manifest flag.
//
// Built once at start-up and immutable afterwards; shared by every web view and
// service through `AppConfig::permissions`. All methods may be called from any thread.
// Lookups take the set's lock (shared, so readers never wait for one another); the
// converted-scope cache has a lock of its own. Neither is held while a converter runs.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "config/acl_types.hpp"
#include "config/app_config.hpp"
#include "config/capabilities.hpp"
#include "config/permission_catalogue.hpp"
#include "support/result.hpp"

namespace tenquill::config {

// "error deserializing scope: {}": a scope entry that its owner could not convert.
std::string scope_conversion_error_text(std::string_view reason);

class PermissionSet {
 public:
  using CommandTable = std::map<std::string, std::vector<GrantEntry>, std::less<>>;
  using CommandScopes = std::map<std::uint64_t, RawScope>;
  using GlobalScopes = std::map<std::string, RawScope, std::less<>>;

  PermissionSet(CommandTable allowed, CommandTable denied, CommandScopes command_scopes, GlobalScopes global_scopes,
                bool app_manifest);
  PermissionSet(const PermissionSet&) = delete;
  PermissionSet& operator=(const PermissionSet&) = delete;

  // The tables themselves, for inspection; they never change after construction.
  const CommandTable& allowed_commands() const { return allowed_; }
  const CommandTable& denied_commands() const { return denied_; }
  const CommandScopes& command_scopes() const { return command_scopes_; }
  const GlobalScopes& global_scopes() const { return global_scopes_; }

  // Whether the application defines permissions for its own (non-service) commands.
  bool has_app_manifest() const { return app_manifest_; }

  // The grant entries of a command identifier, looked up exactly as given.
  struct CommandGrants {
    std::span<const GrantEntry> allowed;
    std::span<const GrantEntry> denied;
  };
  CommandGrants grants(std::string_view command) const;

  // The access of a call: none when a denied entry's context matches the origin;
  // otherwise the allowed entries, in table order, whose context matches the origin
  // and that apply to the window or web-view label. Empty means no access.
  GrantList resolve_access(std::string_view command, const Origin& origin, std::string_view window_label,
                           std::string_view webview_label) const;

  // The raw global scope of an owner ("__app-acl__" for application commands); an
  // empty scope for an owner that has none.
  const RawScope& raw_global_scope(std::string_view owner) const;
  // The raw command scope with number `key`; fails with "missing command scope for key {}".
  [[nodiscard]] support::Result<const RawScope*> raw_command_scope(std::uint64_t key) const;

  // The global scope of `owner`, converted into the owner's entry type by `convert`
  // (any callable `support::Result<Entry>(const support::Json&)`) the first time it is
  // asked for and cached per owner and entry type. A conversion failure fails with
  // "error deserializing scope: {}" and is not cached.
  template <class Entry, class Converter>
  [[nodiscard]] support::Result<std::shared_ptr<const ScopeEntries<Entry>>> global_scope(std::string_view owner,
                                                                                         Converter&& convert) const {
    auto cached = cached_scope(global_cache_, owner, typeid(Entry),
                               [&]() { return convert_scope<Entry>(raw_global_scope(owner), convert); });
    if (!cached) return std::move(cached).take_error();
    return std::static_pointer_cast<const ScopeEntries<Entry>>(std::move(cached).value());
  }

  // The command scope with number `key` (from the grant entry that admitted a call),
  // converted and cached the same way. Fails with "missing command scope for key {}"
  // for a number the set does not hold.
  template <class Entry, class Converter>
  [[nodiscard]] support::Result<std::shared_ptr<const ScopeEntries<Entry>>> command_scope(std::uint64_t key,
                                                                                          Converter&& convert) const {
    auto raw = raw_command_scope(key);
    if (!raw) return std::move(raw).take_error();
    auto cached = cached_scope(command_cache_, std::to_string(key), typeid(Entry),
                               [&]() { return convert_scope<Entry>(**raw, convert); });
    if (!cached) return std::move(cached).take_error();
    return std::static_pointer_cast<const ScopeEntries<Entry>>(std::move(cached).value());
  }

 private:
  using ErasedScope = std::shared_ptr<const void>;
  using ScopeCache = std::map<std::string, std::map<std::type_index, ErasedScope>, std::less<>>;

  template <class Entry, class Converter>
  static support::Result<ErasedScope> convert_scope(const RawScope& raw, Converter& convert) {
    auto scope = std::make_shared<ScopeEntries<Entry>>();
    for (const auto& [from, to] : {std::pair{&raw.allow, &scope->allow}, std::pair{&raw.deny, &scope->deny}}) {
      to->reserve(from->size());
      for (const support::Json& value : *from) {
        support::Result<Entry> entry = convert(value);
        if (!entry) return scope_conversion_error(entry.error());
        to->push_back(std::move(entry).value());
      }
    }
    return ErasedScope(std::move(scope));
  }

  static support::Error scope_conversion_error(const support::Error& cause);

  // Returns the cached scope under `key` and `type`, or converts it with `convert`
  // outside the cache lock and keeps the first result stored.
  support::Result<ErasedScope> cached_scope(ScopeCache& cache, std::string_view key, std::type_index type,
                                            const std::function<support::Result<ErasedScope>()>& convert) const;

  // Guards the tables. They are immutable after construction, so only shared locks are
  // ever taken; the lock keeps every lookup under the set's lock as the bridge expects
  // should the tables ever change at run time.
  mutable std::shared_mutex mutex_;
  const CommandTable allowed_;
  const CommandTable denied_;
  const CommandScopes command_scopes_;
  const GlobalScopes global_scopes_;
  const bool app_manifest_;

  mutable std::mutex cache_mutex_;  // guards global_cache_ and command_cache_
  mutable ScopeCache global_cache_;
  mutable ScopeCache command_cache_;
};

// Resolves `capabilities`, in order, against `catalogue` for `platform`: permission
// sets are expanded recursively, each allowed (denied) command gets one grant entry per
// capability and URL pattern in the allowed (denied) table, scope entries of a
// permission that allows no command go to its owner's global scope, and those of one
// that does become a command scope its grant entries name. Remote URL patterns and
// label globs are compiled here, once. Fails on an unknown permission, a cycle of sets,
// or a pattern that does not compile.
[[nodiscard]] support::Result<std::shared_ptr<const PermissionSet>> resolve_permission_set(
    const PermissionCatalogue& catalogue, std::span<const Capability> capabilities,
    TargetPlatform platform = current_platform());

// The permission set of `config`: its capability references (`security.capabilities`)
// looked up among the shell's capabilities for its front-end location, resolved
// against the compiled-in catalogue. Fails on an unknown capability reference.
[[nodiscard]] support::Result<std::shared_ptr<const PermissionSet>> build_permission_set(const AppConfig& config);

// Compiles a remote capability's URL pattern text: search and hash default to "*" when
// missing or empty, the path to "*" when missing, empty or exactly "/".
[[nodiscard]] support::Result<support::UrlPattern> compile_remote_url_pattern(std::string_view source);

}  // namespace tenquill::config
