// The opener's scope: which URLs and paths the page may open, and with which
// application. An entry is a URL glob or a path glob with an `app` constraint; the scope
// in force for a call is the call's own command-scope entries followed by the opener's
// global scope, split into allow and deny lists.
//
// URL globs match the URL text exactly as the page sent it, case-sensitively, with no
// parsing or normalisation ("HTTPS://…" is not "https://…"). Path globs match the path
// after "." and ".." are resolved, and its canonical form too when it exists, so that
// neither a ".." nor a symbolic link leads outside what the entry names.
//
// Immutable values; any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/invocation.hpp"
#include "config/acl_types.hpp"
#include "config/permission_set.hpp"
#include "support/glob.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace tenquill::services {

// The `app` member of an entry: which application a request may name (`with`).
class AppConstraint {
 public:
  enum class Kind {
    no_application,  // absent or null: only requests that name none
    any,             // true: any application, or none
    never,           // false: no request at all
    named,           // a text: only requests naming exactly that application
  };

  static AppConstraint no_application() { return AppConstraint(Kind::no_application, {}); }
  static AppConstraint any() { return AppConstraint(Kind::any, {}); }
  static AppConstraint never() { return AppConstraint(Kind::never, {}); }
  static AppConstraint named(std::string application) { return AppConstraint(Kind::named, std::move(application)); }

  bool accepts(const std::optional<std::string>& with) const;
  Kind kind() const { return kind_; }

 private:
  AppConstraint(Kind kind, std::string name) : kind_(kind), name_(std::move(name)) {}
  Kind kind_;
  std::string name_;
};

struct OpenerScopeEntry {
  enum class Kind { url, path };
  Kind kind = Kind::url;
  support::GlobPattern pattern;  // for a path entry, with its base folder resolved
  AppConstraint app = AppConstraint::no_application();

  // Converts one scope entry of the permission set: {"url": glob} or {"path": glob},
  // with an optional "app" of null, true, false or a text. A path glob may begin with
  // "$HOME" or "$TEMP". Errors name what is wrong with the entry.
  static support::Result<OpenerScopeEntry> from_json(const support::Json& entry);
};

using OpenerScopeEntries = config::ScopeEntries<OpenerScopeEntry>;

// Converts lists of JSON entries; the first failure is returned as is.
support::Result<OpenerScopeEntries> opener_scope_entries_from_json(const std::vector<support::Json>& allow,
                                                                   const std::vector<support::Json>& deny);

// The permission set's view that the opener reads its scope through. Any thread.
class OpenerScopeSource {
 public:
  virtual ~OpenerScopeSource() = default;
  // The entries of the command scopes of the grants that admitted `call`. Errors:
  // "missing command scope for key {}", "error deserializing scope: {}".
  virtual support::Result<OpenerScopeEntries> command_scope(const bridge::Invocation& call) const = 0;
  // The opener's global scope, converted once. Error: "error deserializing scope: {}".
  virtual support::Result<std::shared_ptr<const OpenerScopeEntries>> global_scope() const = 0;
};

// A scope given as JSON entries, converted once when it is made: the global scope and
// one set of command-scope entries for every call. A conversion failure is kept and
// fails every call with "error deserializing scope: {}".
class FixedOpenerScope final : public OpenerScopeSource {
 public:
  struct Lists {
    std::vector<support::Json> allow;
    std::vector<support::Json> deny;
  };
  explicit FixedOpenerScope(Lists global, Lists command = {});

  support::Result<OpenerScopeEntries> command_scope(const bridge::Invocation& call) const override;
  support::Result<std::shared_ptr<const OpenerScopeEntries>> global_scope() const override;

 private:
  support::Result<std::shared_ptr<const OpenerScopeEntries>> global_;
  support::Result<std::shared_ptr<const OpenerScopeEntries>> command_;
};

// The scope as the shell's permission set holds it: the command scopes of the grants
// that admitted a call, and the opener's global scope, each converted once.
class PermissionSetOpenerScope final : public OpenerScopeSource {
 public:
  explicit PermissionSetOpenerScope(std::shared_ptr<const config::PermissionSet> permissions);
  support::Result<OpenerScopeEntries> command_scope(const bridge::Invocation& call) const override;
  support::Result<std::shared_ptr<const OpenerScopeEntries>> global_scope() const override;

 private:
  std::shared_ptr<const config::PermissionSet> permissions_;
};

// The text a conversion failure reaches the page as.
std::string scope_conversion_error(std::string_view reason);

// What a request asks to open: a URL or a path, and the application named, if any.
struct OpenRequest {
  OpenerScopeEntry::Kind kind = OpenerScopeEntry::Kind::url;
  std::string target;
  std::optional<std::string> with;
};

// Whether the scope admits the request: no deny entry of its kind matches the target
// (whatever application is named, so that naming one never slips past a deny entry),
// and an allow entry of its kind matches the target and accepts the application.
bool scope_admits(const std::vector<const OpenerScopeEntries*>& scope, const OpenRequest& request);

// "Not allowed to open url {}" / "Not allowed to open path {}", followed by " with {}"
// when an application was named.
std::string refusal_text(const OpenRequest& request);

}  // namespace tenquill::services
