// The check every bridge call passes before it reaches a command: the caller's origin
// is classified as local (the shell's own asset origin, pages of the front-end
// location, custom schemes registered with the shell) or remote, the call's access is
// resolved against the permission set, and the call is admitted with the grants that
// admit it or refused with "Command {} not allowed by ACL".
//
// One `Authorizer` serves the whole process. `authorize` and `register_scheme` may be
// called from any thread; the registered-scheme table has its own lock, and the
// permission set's lock is taken only for the table lookup.
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "config/acl_types.hpp"
#include "config/app_config.hpp"
#include "config/permission_set.hpp"
#include "support/result.hpp"
#include "support/url.hpp"

namespace tenquill::config {

// The scheme under which the shell serves its own assets, and the host of its origin.
inline constexpr std::string_view kAppScheme = "tenquill-shell";
inline constexpr std::string_view kAppSchemeHost = "localhost";

// The channel service's fetch command; every caller may use it.
inline constexpr std::string_view kChannelFetchCommand = "plugin:__TENQUILL_CHANNEL__|fetch";

// The refusal a call without access gets, for the command identifier as received.
std::string not_allowed_by_acl_text(std::string_view command);

// One bridge call as the check sees it. Every field is borrowed from the request.
struct CommandCall {
  std::string_view command;  // the command identifier as received
  std::string_view window_label;
  std::string_view webview_label;
  const support::Url& caller;  // the "Origin" header or the page's URL
};

// An admitted call: its origin and the grants that admitted it (empty for the
// channel-fetch command and for application commands admitted without a manifest).
// The grants point into the permission set, which outlives every call; `origin.url`
// is the call's own caller URL.
struct Admission {
  Origin origin;
  GrantList grants;
};

class Authorizer {
 public:
  // `local_base` is the base URL for local content: the build's front-end location.
  Authorizer(std::shared_ptr<const PermissionSet> permissions, support::Url local_base);
  // The authorizer of a built configuration record: its permission set and front-end location.
  explicit Authorizer(const AppConfig& config);

  Authorizer(const Authorizer&) = delete;
  Authorizer& operator=(const Authorizer&) = delete;

  // Any thread. Marks callers under the custom scheme `scheme` as local from now on
  // (a service or the application serves content under it). Scheme names are
  // compared in lower case, as parsed URLs carry them.
  void register_scheme(std::string_view scheme);
  bool is_registered_scheme(std::string_view scheme) const;

  // Any thread. Local when the caller has the shell's own asset scheme and host, when a
  // relative reference from the front-end location to it exists, or when its scheme
  // is registered; remote otherwise.
  Origin classify_origin(const support::Url& caller) const;

  // Any thread. The decision on one call: the channel-fetch command is always
  // admitted; an application command from a local caller is admitted while the
  // application defines no permissions of its own; every other call needs access.
  // The refusal's error text is "Command {} not allowed by ACL".
  [[nodiscard]] support::Result<Admission> authorize(const CommandCall& call) const;

  const PermissionSet& permissions() const { return *permissions_; }

 private:
  const std::shared_ptr<const PermissionSet> permissions_;
  const support::Url local_base_;

  mutable std::mutex schemes_mutex_;  // guards schemes_
  std::set<std::string, std::less<>> schemes_;
};

}  // namespace tenquill::config
