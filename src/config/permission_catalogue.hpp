// The permission catalogue: for every owner of commands (the core areas of the window
// host and the shell's services) its commands, an "allow-" and a "deny-" permission
// for each of them, permissions that carry only scope entries, and the named
// permission sets, all in catalogue order. Capabilities refer to its entries by
// identifier ("core:window:allow-title", "opener:default").
//
// The catalogue is compiled-in data; it is consulted only while the permission set is
// resolved at start-up. A built catalogue is immutable and may be read from any thread.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"
#include "support/result.hpp"

namespace tenquill::config {

// The command that answers the window host's own version, as the client library names it.
inline constexpr std::string_view kFrameworkVersionCommand = "shell_version";

// Owner name of permissions the application defines for its own (non-service) commands.
inline constexpr std::string_view kAppAclOwner = "__app-acl__";

enum class TargetPlatform { macos, linux, windows };

// The platform this shell is built for.
TargetPlatform current_platform();

struct Permission {
  std::string identifier;  // owner, ":" and name: "core:window:allow-title"
  std::string description;
  std::vector<std::string> allow_commands;  // command names of the owner
  std::vector<std::string> deny_commands;
  std::vector<support::Json> allow_scope;
  std::vector<support::Json> deny_scope;
  std::vector<TargetPlatform> platforms;  // empty: every platform

  bool applies_to(TargetPlatform platform) const;
};

// A named set of permissions. A member without ":" names a permission or set of the
// same owner; a member with ":" is a full identifier of any owner.
struct PermissionSetDefinition {
  std::string identifier;
  std::string description;
  std::vector<std::string> members;
};

struct OwnerCatalogue {
  std::string owner;                  // "core:window", "opener", "core"
  std::vector<std::string> commands;  // in catalogue order
  std::vector<Permission> permissions;
  std::vector<PermissionSetDefinition> sets;
};

class PermissionCatalogue {
 public:
  // Builds the catalogue from the compiled-in tables. Fails only on an inconsistent
  // table (a duplicate command, a set member that names nothing), which the tests of
  // a correctly built shell rule out.
  [[nodiscard]] static support::Result<PermissionCatalogue> build();

  const std::vector<OwnerCatalogue>& owners() const { return owners_; }
  const OwnerCatalogue* owner(std::string_view name) const;
  // By full identifier; null when the catalogue has no such entry.
  const Permission* permission(std::string_view identifier) const;
  const PermissionSetDefinition* set(std::string_view identifier) const;

  // Whether the application defines permissions for its own commands.
  bool defines_app_permissions() const { return owner(kAppAclOwner) != nullptr; }

 private:
  struct Index {
    std::size_t owner;
    std::size_t item;
  };

  std::vector<OwnerCatalogue> owners_;
  std::map<std::string, Index, std::less<>> permissions_;
  std::map<std::string, Index, std::less<>> sets_;
};

// The owner part of a permission identifier: everything before its last ":".
std::string_view permission_owner(std::string_view identifier);

// The identifier under which the bridge receives an owner's command: "plugin:" + owner
// + "|" + command, a core area written without "core:"; an application command as is.
std::string command_identifier(std::string_view owner, std::string_view command);

// "allow-" or "deny-" followed by the command name with every "_" written as "-".
std::string allow_permission_name(std::string_view command);
std::string deny_permission_name(std::string_view command);

}  // namespace tenquill::config
