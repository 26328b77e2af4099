#include "services/opener/opener_scope.hpp"

#include "config/permission_set.hpp"

#include <cstdlib>

#include "platform/user_folders.hpp"
#include "support/file_paths.hpp"

namespace tenquill::services {

using support::Error;
using support::Json;
using support::Result;

namespace {

// A folder's text as a glob that matches exactly that text.
std::string escape_glob(std::string_view text) {
  std::string out;
  for (char c : text) {
    // A folder named "/srv/a[1]" becomes "/srv/a\[1\]"; without the backslashes the brackets would
    // be read as a character class and the entry would cover "/srv/a1" instead.
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

Result<std::string> base_folder(std::string_view variable) {
  if (variable == "$HOME") {
    auto home = platform::home_directory();
    if (!home) return home;
    // The canonical form, so that a home reached through a link still matches.
    auto canonical = support::canonical_path(*home);
    return canonical ? std::move(canonical).value() : std::move(home).value();
  }
  if (variable == "$TEMP") {
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR counts only when it is an absolute path; unset, empty or relative values fall back to
    // "/tmp".
    std::string folder = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
    auto canonical = support::canonical_path(folder);
    return canonical ? std::move(canonical).value() : folder;
  }
  // An unknown variable is an error rather than literal text, so a misspelt "$HOEM/x" fails the
  // conversion instead of becoming an entry that matches nothing useful.
  return Error{"unknown base directory variable `" + std::string(variable) + "`"};
}

// Resolves a leading base-directory variable of a path glob.
Result<std::string> resolve_path_glob(const std::string& glob) {
  // Only a "$" in first place is special: "/data/$HOME" is compiled as written.
  if (glob.empty() || glob.front() != '$') return glob;
  std::size_t end = glob.find('/');
  // The variable is everything before the first slash, so "$HOMEdir/x" asks for "$HOMEdir" and
  // fails. With no slash, end is npos and substr takes the whole glob.
  std::string_view variable = std::string_view(glob).substr(0, end);
  auto folder = base_folder(variable);
  if (!folder) return std::move(folder).take_error();
  return escape_glob(*folder) + (end == std::string::npos ? std::string{} : glob.substr(end));
}

// True when one form matches, which is what a deny entry needs. For a URL the forms are ignored
// and request.target is used, so a caller that tests a single form must put it in the target too.
// The app constraint is not looked at here; scope_admits applies it to allow entries only.
bool entry_matches_target(const OpenerScopeEntry& entry, const OpenRequest& request,
                          const std::vector<std::string>& forms) {
  if (entry.kind != request.kind) return false;
  if (request.kind == OpenerScopeEntry::Kind::url) return entry.pattern.matches(request.target);
  for (const auto& form : forms) {
    if (entry.pattern.matches(form)) return true;
  }
  return false;
}

// The texts a target is judged by: the URL as sent; a path as its lexically normal form
// and, when it resolves, its canonical form. A relative path has none and is refused.
std::vector<std::string> target_forms(const OpenRequest& request) {
  if (request.kind == OpenerScopeEntry::Kind::url) return {request.target};
  if (!support::is_absolute_path(request.target)) return {};
  std::vector<std::string> forms{support::lexically_normal(request.target)};
  // The canonical form is taken from the target as sent, not from the normalised text, because
  // ".." behind a linked folder can lead somewhere else on disk than it does in the text. A target
  // that cannot be resolved, such as a missing file, is judged by its lexical form alone.
  if (auto canonical = support::canonical_path(request.target); canonical && *canonical != forms.front()) {
    forms.push_back(std::move(canonical).value());
  }
  return forms;
}

}  // namespace

bool AppConstraint::accepts(const std::optional<std::string>& with) const {
  switch (kind_) {
    // An empty application name still counts as a name, so it is refused here.
    case Kind::no_application: return !with.has_value();
    case Kind::any: return true;
    case Kind::never: return false;
    case Kind::named: return with.has_value() && *with == name_;
  }
  return false;
}

Result<OpenerScopeEntry> OpenerScopeEntry::from_json(const Json& entry) {
  if (!entry.is_object()) return Error{"a scope entry must be an object with a `url` or a `path`"};
  auto url = entry.find("url");
  auto path = entry.find("path");
  // Equal answers mean that both keys are missing or both are present; either way the entry has no
  // single kind.
  if ((url == entry.end()) == (path == entry.end())) {
    return Error{"a scope entry must have exactly one of `url` and `path`"};
  }
  const bool is_url = url != entry.end();
  const Json& glob = is_url ? *url : *path;
  if (!glob.is_string()) return Error{std::string("`") + (is_url ? "url" : "path") + "` must be a text"};

  AppConstraint app = AppConstraint::no_application();
  // An explicit null is treated like a missing "app", leaving the constraint that accepts only
  // requests naming no application.
  if (auto found = entry.find("app"); found != entry.end() && !found->is_null()) {
    if (found->is_boolean()) {
      app = found->get<bool>() ? AppConstraint::any() : AppConstraint::never();
    } else if (found->is_string()) {
      app = AppConstraint::named(found->get<std::string>());
    } else {
      return Error{"`app` must be null, a boolean or a text"};
    }
  }

  std::string text = glob.get<std::string>();
  // URL globs skip the expansion, so a leading "$" in one stays ordinary text.
  if (!is_url) {
    auto resolved = resolve_path_glob(text);
    if (!resolved) return std::move(resolved).take_error();
    text = std::move(resolved).value();
  }
  auto pattern = support::GlobPattern::compile(text);
  if (!pattern) return std::move(pattern).take_error();
  return OpenerScopeEntry{is_url ? Kind::url : Kind::path, std::move(pattern).value(), std::move(app)};
}

Result<OpenerScopeEntries> opener_scope_entries_from_json(const std::vector<Json>& allow,
                                                          const std::vector<Json>& deny) {
  OpenerScopeEntries entries;
  for (const auto* list : {&allow, &deny}) {
    for (const auto& json : *list) {
      auto entry = OpenerScopeEntry::from_json(json);
      // One bad entry discards the whole result. Skipping it instead could lose a deny entry and
      // leave the scope wider than configured.
      if (!entry) return std::move(entry).take_error();
      (list == &allow ? entries.allow : entries.deny).push_back(std::move(entry).value());
    }
  }
  return entries;
}

std::string scope_conversion_error(std::string_view reason) { return config::scope_conversion_error_text(reason); }

namespace {

Result<std::shared_ptr<const OpenerScopeEntries>> convert(const FixedOpenerScope::Lists& lists) {
  auto entries = opener_scope_entries_from_json(lists.allow, lists.deny);
  // The error is put into the page's wording here, once, and then kept as the result.
  if (!entries) return Error{scope_conversion_error(entries.error().message)};
  return std::shared_ptr<const OpenerScopeEntries>(std::make_shared<OpenerScopeEntries>(std::move(entries).value()));
}

}  // namespace

FixedOpenerScope::FixedOpenerScope(Lists global, Lists command)
    : global_(convert(global)), command_(convert(command)) {}

Result<OpenerScopeEntries> FixedOpenerScope::command_scope(const bridge::Invocation& /*call*/) const {
  if (!command_) return command_.error();
  // Hands out a copy, so a caller may change its entries without touching those kept for later
  // calls.
  return **command_;
}

Result<std::shared_ptr<const OpenerScopeEntries>> FixedOpenerScope::global_scope() const { return global_; }

PermissionSetOpenerScope::PermissionSetOpenerScope(std::shared_ptr<const config::PermissionSet> permissions)
    : permissions_(std::move(permissions)) {}

Result<OpenerScopeEntries> PermissionSetOpenerScope::command_scope(const bridge::Invocation& call) const {
  OpenerScopeEntries entries;
  for (const config::GrantEntry* grant : call.admission.grants.entries()) {
    // A grant without a scope id adds no entries; it neither widens nor narrows the scope.
    if (!grant->scope_id) continue;
    auto scope = permissions_->command_scope<OpenerScopeEntry>(*grant->scope_id, OpenerScopeEntry::from_json);
    if (!scope) return std::move(scope).take_error();
    // Entries of several grants are simply joined. Order and duplicates do not affect the outcome,
    // since any matching deny entry refuses and one fitting allow entry is enough for a form.
    entries.allow.insert(entries.allow.end(), (*scope)->allow.begin(), (*scope)->allow.end());
    entries.deny.insert(entries.deny.end(), (*scope)->deny.begin(), (*scope)->deny.end());
  }
  return entries;
}

Result<std::shared_ptr<const OpenerScopeEntries>> PermissionSetOpenerScope::global_scope() const {
  return permissions_->global_scope<OpenerScopeEntry>("opener", OpenerScopeEntry::from_json);
}

bool scope_admits(const std::vector<const OpenerScopeEntries*>& scope, const OpenRequest& request) {
  auto forms = target_forms(request);
  // Without this check a relative path would pass, because the loop over the forms below would
  // have nothing to reject.
  if (forms.empty()) return false;
  for (const auto* entries : scope) {
    for (const auto& entry : entries->deny) {
      // Deny entries from every list are tried before any allow entry, so a global deny overrides
      // a command's allow and the reverse. One matching form is enough to refuse.
      if (entry_matches_target(entry, request, forms)) return false;
    }
  }
  // Every form must be allowed: a path is opened only if both the way it is written
  // and the file it reaches lie inside the scope.
  for (const auto& form : forms) {
    OpenRequest one{request.kind, form, request.with};
    bool allowed = false;
    for (const auto* entries : scope) {
      for (const auto& entry : entries->allow) {
        // The same entry must match the form and accept the application; a match from one entry
        // cannot be combined with the constraint of another. Different forms may be admitted by
        // different entries.
        if (entry_matches_target(entry, one, {form}) && entry.app.accepts(request.with)) {
          allowed = true;
          break;
        }
      }
      if (allowed) break;
    }
    if (!allowed) return false;
  }
  return true;
}

std::string refusal_text(const OpenRequest& request) {
  std::string text =
      request.kind == OpenerScopeEntry::Kind::url ? "Not allowed to open url " : "Not allowed to open path ";
  text += request.target;
  if (request.with) text += " with " + *request.with;
  return text;
}

}  // namespace tenquill::services
