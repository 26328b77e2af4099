#include "config/authorization.hpp"

#include <algorithm>

#include "support/ascii.hpp"

namespace tenquill::config {

using support::Error;
using support::Result;
using support::Url;

namespace {

constexpr std::string_view kServiceCommandPrefix = "plugin:";

// A set that grants nothing, for a record built without one: every call needing
// access is refused.
std::shared_ptr<const PermissionSet> or_empty(std::shared_ptr<const PermissionSet> permissions) {
  if (permissions != nullptr) return permissions;
  return std::make_shared<const PermissionSet>(PermissionSet::CommandTable{}, PermissionSet::CommandTable{},
                                               PermissionSet::CommandScopes{}, PermissionSet::GlobalScopes{}, false);
}

// Whether a relative reference from `base` to `caller` exists, without writing it: for
// every scheme but "file" the shared scheme, host and port decide (given paths that are
// not opaque), and only a file URL needs its reference built and checked. Every call
// is classified, so the decision must not allocate.
bool has_relative_reference(const Url& base, const Url& caller) {
  if (base.has_opaque_path() || caller.has_opaque_path()) return false;
  if (base.scheme() != caller.scheme() || base.host_value() != caller.host_value() ||
      base.port_number() != caller.port_number()) {
    return false;
  }
  if (caller.scheme() == "file") return support::relative_reference(base, caller).has_value();
  return true;
}

}  // namespace

std::string not_allowed_by_acl_text(std::string_view command) {
  constexpr std::string_view kBefore = "Command ";
  constexpr std::string_view kAfter = " not allowed by ACL";
  std::string text;
  text.reserve(kBefore.size() + command.size() + kAfter.size());  // one allocation per refusal
  text += kBefore;
  text += command;
  text += kAfter;
  return text;
}

Authorizer::Authorizer(std::shared_ptr<const PermissionSet> permissions, Url local_base)
    : permissions_(or_empty(std::move(permissions))), local_base_(std::move(local_base)) {}

Authorizer::Authorizer(const AppConfig& config) : Authorizer(config.permissions, config.frontend_dist) {}

void Authorizer::register_scheme(std::string_view scheme) {
  std::string name(scheme);
  std::transform(name.begin(), name.end(), name.begin(), support::ascii_lower);
  std::lock_guard lock(schemes_mutex_);
  schemes_.insert(std::move(name));
}

bool Authorizer::is_registered_scheme(std::string_view scheme) const {
  std::lock_guard lock(schemes_mutex_);
  return schemes_.find(scheme) != schemes_.end();
}

Origin Authorizer::classify_origin(const Url& caller) const {
  const Origin local{OriginKind::local, &caller};
  if (caller.scheme() == kAppScheme && caller.host_value() == kAppSchemeHost) return local;
  if (has_relative_reference(local_base_, caller)) return local;
  if (is_registered_scheme(caller.scheme())) return local;
  return Origin{OriginKind::remote, &caller};
}

Result<Admission> Authorizer::authorize(const CommandCall& call) const {
  Admission admission;
  admission.origin = classify_origin(call.caller);
  admission.grants =
      permissions_->resolve_access(call.command, admission.origin, call.window_label, call.webview_label);

  if (call.command == kChannelFetchCommand) return admission;
  const bool service_command = call.command.substr(0, kServiceCommandPrefix.size()) == kServiceCommandPrefix;
  if (!service_command && admission.origin.is_local() && !permissions_->has_app_manifest()) return admission;
  if (!admission.grants.empty()) return admission;
  return Error{not_allowed_by_acl_text(call.command)};
}

}  // namespace tenquill::config
