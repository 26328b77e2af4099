#include "config/permission_set.hpp"

#include <algorithm>
#include <set>
#include <utility>

namespace tenquill::config {

using support::Error;
using support::GlobPattern;
using support::Json;
using support::Result;

// --- PermissionSet ---------------------------------------------------------------

PermissionSet::PermissionSet(CommandTable allowed, CommandTable denied, CommandScopes command_scopes,
                             GlobalScopes global_scopes, bool app_manifest)
    : allowed_(std::move(allowed)),
      denied_(std::move(denied)),
      command_scopes_(std::move(command_scopes)),
      global_scopes_(std::move(global_scopes)),
      app_manifest_(app_manifest) {}

PermissionSet::CommandGrants PermissionSet::grants(std::string_view command) const {
  // One lock covers both lookups, so the two halves of the answer belong to the same state. A
  // command without rows leaves its half default-constructed.
  std::shared_lock lock(mutex_);
  CommandGrants grants;
  if (auto found = allowed_.find(command); found != allowed_.end()) grants.allowed = found->second;
  if (auto found = denied_.find(command); found != denied_.end()) grants.denied = found->second;
  return grants;
}

GrantList PermissionSet::resolve_access(std::string_view command, const Origin& origin, std::string_view window_label,
                                        std::string_view webview_label) const {
  GrantList access;
  std::shared_lock lock(mutex_);
  if (auto denied = denied_.find(command); denied != denied_.end()) {
    for (const GrantEntry& entry : denied->second) {
      if (entry.context.matches(origin)) return access;
    }
  }
  auto allowed = allowed_.find(command);
  if (allowed == allowed_.end()) return access;
  for (const GrantEntry& entry : allowed->second) {
    if (entry.context.matches(origin) && entry.applies_to(window_label, webview_label)) access.push_back(&entry);
  }
  return access;
}

const RawScope& PermissionSet::raw_global_scope(std::string_view owner) const {
  // Static so that a reference can be returned for an owner without entries; having no global
  // scope is normal and no error.
  static const RawScope kEmpty;
  std::shared_lock lock(mutex_);
  auto found = global_scopes_.find(owner);
  return found == global_scopes_.end() ? kEmpty : found->second;
}

Result<const RawScope*> PermissionSet::raw_command_scope(std::uint64_t key) const {
  std::shared_lock lock(mutex_);
  auto found = command_scopes_.find(key);
  // Unlike a missing global scope this is an error: resolution hands out a key only when it also
  // stores a scope under it.
  if (found == command_scopes_.end()) return Error{"missing command scope for key " + std::to_string(key)};
  return &found->second;
}

std::string scope_conversion_error_text(std::string_view reason) {
  return "error deserializing scope: " + std::string(reason);
}

Error PermissionSet::scope_conversion_error(const Error& cause) {
  return Error{scope_conversion_error_text(cause.message)};
}

// Returns the scope stored under key and type, converting it on the first request. One key can
// hold several results, one for each type asked for.
Result<PermissionSet::ErasedScope> PermissionSet::cached_scope(
    ScopeCache& cache, std::string_view key, std::type_index type,
    const std::function<Result<ErasedScope>()>& convert) const {
  {
    std::lock_guard lock(cache_mutex_);
    if (auto by_key = cache.find(key); by_key != cache.end()) {
      if (auto found = by_key->second.find(type); found != by_key->second.end()) return found->second;
    }
  }
  // The converter belongs to a service; it runs without the lock. Two threads that miss
  // at once both convert, and both get the first result stored.
  auto converted = convert();
  // A failure is returned but not stored, so the next request runs the converter again.
  if (!converted) return converted;
  std::lock_guard lock(cache_mutex_);
  auto by_key = cache.find(key);
  if (by_key == cache.end()) by_key = cache.emplace(std::string(key), std::map<std::type_index, ErasedScope>{}).first;
  // try_emplace keeps an entry that another thread stored in the meantime and returns that one, so
  // the result converted here is dropped.
  return by_key->second.try_emplace(type, std::move(converted).value()).first->second;
}

// --- Resolution ------------------------------------------------------------------

Result<support::UrlPattern> compile_remote_url_pattern(std::string_view source) {
  auto init = support::parse_url_pattern_constructor_string(source);
  if (!init) return std::move(init).take_error();
  // Treats a missing and an empty component alike. An empty pattern would match only URLs without
  // a query or fragment.
  auto wildcard_when_empty = [](std::optional<std::string>& component) {
    if (!component || component->empty()) component = "*";
  };
  wildcard_when_empty(init->search);
  wildcard_when_empty(init->hash);
  if (!init->pathname || init->pathname->empty() || *init->pathname == "/") init->pathname = "*";
  return support::UrlPattern::create(*init);
}

namespace {

// Bounds the recursion, as sets are not checked for cycles. The capability's own references have
// depth 0: core:default is at 0, core:path:default at 1 and its permissions at 2.
constexpr std::size_t kMaxSetDepth = 16;

// Expands permission and set identifiers into the permissions they stand for, in
// order, each permission once.
class Expander {
 public:
  explicit Expander(const PermissionCatalogue& catalogue) : catalogue_(catalogue) {}

  support::Status expand(std::string_view identifier, std::size_t depth) {
    if (depth > kMaxSetDepth) return Error{"permission sets nest too deeply at " + std::string(identifier)};
    if (const Permission* permission = catalogue_.permission(identifier)) {
      // The set answers whether the permission is new, the vector keeps the order of first
      // appearance. Sets themselves are not remembered, so one reached twice is walked again but
      // adds nothing.
      if (seen_.insert(permission).second) permissions_.push_back(permission);
      return {};
    }
    const PermissionSetDefinition* set = catalogue_.set(identifier);
    if (set == nullptr) return Error{"unknown permission " + std::string(identifier)};
    std::string_view owner = permission_owner(set->identifier);
    for (const std::string& member : set->members) {
      std::string full = member.find(':') == std::string::npos ? std::string(owner) + ":" + member : member;
      // Stops at the first failure; permissions collected before it remain in the vector, so the
      // caller must not use them.
      if (auto status = expand(full, depth + 1); !status) return status;
    }
    return {};
  }

  const std::vector<const Permission*>& permissions() const { return permissions_; }

 private:
  const PermissionCatalogue& catalogue_;
  std::vector<const Permission*> permissions_;
  std::set<const Permission*> seen_;
};

// Compiles the patterns once per capability and returns them behind a shared pointer to const,
// which goes into each of its grants. No sources give an empty list, not an error.
Result<std::shared_ptr<const LabelPatterns>> compile_labels(const std::vector<std::string>& sources,
                                                            std::string_view what, const Capability& capability) {
  auto patterns = std::make_shared<LabelPatterns>();
  patterns->reserve(sources.size());
  for (const std::string& source : sources) {
    auto compiled = GlobPattern::compile(source);
    if (!compiled) {
      return Error{"invalid " + std::string(what) + " pattern \"" + source + "\" in capability " +
                   capability.identifier + ": " + compiled.error().message};
    }
    patterns->push_back(std::move(compiled).value());
  }
  return std::shared_ptr<const LabelPatterns>(std::move(patterns));
}

Result<std::vector<ExecutionContext>> compile_contexts(const Capability& capability) {
  std::vector<ExecutionContext> contexts;
  if (capability.is_local()) {
    contexts.emplace_back();
    return contexts;
  }
  for (const std::string& source : capability.remote_urls) {
    auto pattern = compile_remote_url_pattern(source);
    if (!pattern) {
      return Error{"invalid remote URL pattern \"" + source + "\" in capability " + capability.identifier + ": " +
                   pattern.error().message};
    }
    contexts.push_back(ExecutionContext{
        std::make_shared<const RemoteUrlPattern>(RemoteUrlPattern{source, std::move(pattern).value()})});
  }
  return contexts;
}

// Adds to what is there, so several permissions of one owner can build up a common global scope.
void append_scope(RawScope& scope, const Permission& permission) {
  scope.allow.insert(scope.allow.end(), permission.allow_scope.begin(), permission.allow_scope.end());
  scope.deny.insert(scope.deny.end(), permission.deny_scope.begin(), permission.deny_scope.end());
}

}  // namespace

Result<std::shared_ptr<const PermissionSet>> resolve_permission_set(const PermissionCatalogue& catalogue,
                                                                    std::span<const Capability> capabilities,
                                                                    TargetPlatform platform) {
  PermissionSet::CommandTable allowed;
  PermissionSet::CommandTable denied;
  PermissionSet::CommandScopes command_scopes;
  PermissionSet::GlobalScopes global_scopes;
  std::set<const Permission*> in_global_scope;  // a permission's entries join its owner's scope once
  // Counts across all capabilities, so a scoped permission used by two of them gets two keys and
  // two separate command scopes.
  std::uint64_t next_scope_id = 1;

  for (const Capability& capability : capabilities) {
    if (!capability.applies_to(platform)) continue;
    auto windows = compile_labels(capability.windows, "window", capability);
    if (!windows) return std::move(windows).take_error();
    auto webviews = compile_labels(capability.webviews, "web view", capability);
    if (!webviews) return std::move(webviews).take_error();
    auto contexts = compile_contexts(capability);
    if (!contexts) return std::move(contexts).take_error();

    Expander expander(catalogue);
    for (const std::string& identifier : capability.permissions) {
      if (auto status = expander.expand(identifier, 0); !status) {
        return Error{"capability " + capability.identifier + ": " + status.error().message};
      }
    }

    // A command named twice by one capability (through two sets, say) keeps one grant.
    using Granted = std::set<std::pair<std::string, std::optional<std::uint64_t>>>;
    // Declared inside the loop on purpose: repeats are dropped within one capability, while
    // another capability still adds its own rows. "plugin:autostart|enable" thus gets a local
    // entry from "default" and a remote one from "remote-autostart".
    Granted granted_allow;
    Granted granted_deny;
    auto add_grants = [&](PermissionSet::CommandTable& table, Granted& granted, std::string command,
                          std::optional<std::uint64_t> scope_id) {
      // The scope key is part of the comparison, so the same command with and without a scope, or
      // with two scopes, keeps an entry for each.
      if (!granted.emplace(command, scope_id).second) return;
      std::vector<GrantEntry>& row = table[command];
      for (const ExecutionContext& context : *contexts) {
        row.push_back(GrantEntry{context, *windows, *webviews, scope_id});
      }
    };

    for (const Permission* permission : expander.permissions()) {
      if (!permission->applies_to(platform)) continue;
      std::string_view owner = permission_owner(permission->identifier);
      bool has_scope = !permission->allow_scope.empty() || !permission->deny_scope.empty();
      std::optional<std::uint64_t> scope_id;
      // Scope entries without allowed commands belong to the owner as a whole:
      // opener:allow-default-urls adds its four URL globs to the global scope of "opener". With
      // allowed commands the entries get a key that ties them to those commands only.
      if (has_scope && permission->allow_commands.empty()) {
        if (in_global_scope.insert(permission).second) append_scope(global_scopes[std::string(owner)], *permission);
      } else if (has_scope) {
        scope_id = next_scope_id++;
        append_scope(command_scopes[*scope_id], *permission);
      }
      for (const std::string& command : permission->allow_commands) {
        add_grants(allowed, granted_allow, command_identifier(owner, command), scope_id);
      }
      for (const std::string& command : permission->deny_commands) {
        add_grants(denied, granted_deny, command_identifier(owner, command), scope_id);
      }
    }
  }
  return std::shared_ptr<const PermissionSet>(
      std::make_shared<PermissionSet>(std::move(allowed), std::move(denied), std::move(command_scopes),
                                      std::move(global_scopes), catalogue.defines_app_permissions()));
}

Result<std::shared_ptr<const PermissionSet>> build_permission_set(const AppConfig& config) {
  auto catalogue = PermissionCatalogue::build();
  if (!catalogue) return std::move(catalogue).take_error();
  std::vector<Capability> defined = shell_capabilities(config.frontend_dist);
  std::vector<Capability> selected;
  // The configuration decides both choice and order; a defined capability it does not name has no
  // effect, and an unknown name fails the whole build.
  for (const std::string& reference : config.security.capabilities) {
    auto found = std::find_if(defined.begin(), defined.end(),
                              [&](const Capability& capability) { return capability.identifier == reference; });
    if (found == defined.end()) return Error{"unknown capability " + reference};
    selected.push_back(*found);
  }
  // The catalogue is local to this function. That works because resolution copies commands and
  // scope entries into the tables and keeps its pointers to permissions only while it runs.
  return resolve_permission_set(*catalogue, selected);
}

}  // namespace tenquill::config
