#include "config/permission_catalogue.hpp"

#include <array>
#include <set>
#include <span>

#include "config/build_settings.hpp"

namespace tenquill::config {

using support::Error;
using support::Json;
using support::Result;

namespace {

// ---------------------------------------------------------------------------------
// The compiled-in tables. Every command of an owner gets an "allow-" and a "deny-"
// permission by rule; the tables list the commands, the members of each owner's
// "default" set (in catalogue order) and the few permissions that carry scope entries.
// ---------------------------------------------------------------------------------

constexpr std::string_view kAppCommands[] = {
    "version",
    "name",
    kFrameworkVersionCommand,
    "identifier",
    "bundle_type",
    "app_show",
    "app_hide",
    "default_window_icon",
    "set_app_theme",
    "set_dock_visibility",
    "fetch_data_store_identifiers",
    "remove_data_store",
    "register_listener",
    "remove_listener",
    "supports_multiple_windows",
};
constexpr std::string_view kAppDefault[] = {
    "allow-version",         "allow-name",
    "allow-shell-version",   "allow-identifier",
    "allow-bundle-type",     "allow-register-listener",
    "allow-remove-listener", "allow-supports-multiple-windows",
};

constexpr std::string_view kEventCommands[] = {"listen", "unlisten", "emit", "emit_to"};
// Members are written out by hand in the spelling dashed() produces: "emit_to" becomes
// "allow-emit-to". A member left with an underscore would name nothing and make build() fail.
constexpr std::string_view kEventDefault[] = {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"};

constexpr std::string_view kImageCommands[] = {"new", "from_bytes", "from_path", "rgba", "size"};
constexpr std::string_view kImageDefault[] = {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba",
                                              "allow-size"};

constexpr std::string_view kMenuCommands[] = {
    "new",
    "append",
    "prepend",
    "insert",
    "remove",
    "remove_at",
    "items",
    "get",
    "popup",
    "create_default",
    "set_as_app_menu",
    "set_as_window_menu",
    "text",
    "set_text",
    "is_enabled",
    "set_enabled",
    "set_accelerator",
    "set_as_windows_menu_for_nsapp",
    "set_as_help_menu_for_nsapp",
    "is_checked",
    "set_checked",
    "set_icon",
};
// Covers all the commands of kMenuCommands. A command added there is not granted by default until
// its "allow-" name is added here too.
constexpr std::string_view kMenuDefault[] = {
    "allow-new",
    "allow-append",
    "allow-prepend",
    "allow-insert",
    "allow-remove",
    "allow-remove-at",
    "allow-items",
    "allow-get",
    "allow-popup",
    "allow-create-default",
    "allow-set-as-app-menu",
    "allow-set-as-window-menu",
    "allow-text",
    "allow-set-text",
    "allow-is-enabled",
    "allow-set-enabled",
    "allow-set-accelerator",
    "allow-set-as-windows-menu-for-nsapp",
    "allow-set-as-help-menu-for-nsapp",
    "allow-is-checked",
    "allow-set-checked",
    "allow-set-icon",
};

constexpr std::string_view kPathCommands[] = {"resolve_directory", "resolve", "normalize", "join",
                                              "dirname",           "extname", "basename",  "is_absolute"};
constexpr std::string_view kPathDefault[] = {
    "allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
    "allow-dirname",           "allow-extname", "allow-basename",  "allow-is-absolute"};

// The smallest owner shows the expansion: "close" yields core:resources:allow-close,
// core:resources:deny-close and the set core:resources:default with the first as its one member.
constexpr std::string_view kResourcesCommands[] = {"close"};
constexpr std::string_view kResourcesDefault[] = {"allow-close"};

constexpr std::string_view kTrayCommands[] = {
    "new",
    "get_by_id",
    "remove_by_id",
    "set_icon",
    "set_menu",
    "set_tooltip",
    "set_title",
    "set_visible",
    "set_temp_dir_path",
    "set_icon_as_template",
    "set_icon_with_as_template",
    "set_show_menu_on_left_click",
};
// Lists every tray command, so core:tray:default leaves none of them to be granted separately.
constexpr std::string_view kTrayDefault[] = {
    "allow-new",
    "allow-get-by-id",
    "allow-remove-by-id",
    "allow-set-icon",
    "allow-set-menu",
    "allow-set-tooltip",
    "allow-set-title",
    "allow-set-visible",
    "allow-set-temp-dir-path",
    "allow-set-icon-as-template",
    "allow-set-icon-with-as-template",
    "allow-set-show-menu-on-left-click",
};

constexpr std::string_view kWebviewCommands[] = {
    "create_webview",
    "create_webview_window",
    "get_all_webviews",
    "webview_position",
    "webview_size",
    "internal_toggle_devtools",
    "webview_close",
    "webview_show",
    "webview_hide",
    "set_webview_size",
    "set_webview_position",
    "set_webview_focus",
    "set_webview_auto_resize",
    "set_webview_zoom",
    "set_webview_background_color",
    "clear_all_browsing_data",
    "reparent",
    "print",
};
// Grants 4 of the 18 commands; creating, closing, moving, resizing or printing a web view and
// clearing browsing data must be granted by name.
constexpr std::string_view kWebviewDefault[] = {"allow-get-all-webviews", "allow-webview-position",
                                                "allow-webview-size", "allow-internal-toggle-devtools"};

constexpr std::string_view kWindowCommands[] = {
    // queries
    "get_all_windows",
    "scale_factor",
    "inner_position",
    "outer_position",
    "inner_size",
    "outer_size",
    "is_fullscreen",
    "is_minimized",
    "is_maximized",
    "is_focused",
    "is_decorated",
    "is_resizable",
    "is_maximizable",
    "is_minimizable",
    "is_closable",
    "is_visible",
    "is_enabled",
    "title",
    "current_monitor",
    "primary_monitor",
    "monitor_from_point",
    "available_monitors",
    "cursor_position",
    "theme",
    "is_always_on_top",
    "activity_name",
    "scene_identifier",
    "internal_toggle_maximize",
    // lifecycle and state changes
    "create",
    "center",
    "request_user_attention",
    "set_enabled",
    "set_resizable",
    "set_maximizable",
    "set_minimizable",
    "set_closable",
    "set_title",
    "maximize",
    "unmaximize",
    "toggle_maximize",
    "minimize",
    "unminimize",
    "show",
    "hide",
    "close",
    "destroy",
    "set_decorations",
    "set_shadow",
    "set_effects",
    "set_always_on_top",
    "set_always_on_bottom",
    "set_visible_on_all_workspaces",
    "set_content_protected",
    "set_size",
    "set_min_size",
    "set_max_size",
    "set_size_constraints",
    "set_position",
    "set_fullscreen",
    "set_simple_fullscreen",
    "set_focus",
    "set_focusable",
    "set_skip_taskbar",
    "set_cursor_grab",
    "set_cursor_visible",
    "set_cursor_icon",
    "set_cursor_position",
    "set_ignore_cursor_events",
    "set_icon",
    "set_progress_bar",
    "set_badge_count",
    "set_badge_label",
    "set_overlay_icon",
    "set_title_bar_style",
    "set_theme",
    "set_background_color",
    "start_dragging",
    "start_resize_dragging",
};
constexpr std::string_view kWindowDefault[] = {
    "allow-get-all-windows",    "allow-scale-factor",
    "allow-inner-position",     "allow-outer-position",
    "allow-inner-size",         "allow-outer-size",
    "allow-is-fullscreen",      "allow-is-minimized",
    "allow-is-maximized",       "allow-is-focused",
    "allow-is-decorated",       "allow-is-resizable",
    "allow-is-maximizable",     "allow-is-minimizable",
    "allow-is-closable",        "allow-is-visible",
    "allow-is-enabled",         "allow-title",
    "allow-current-monitor",    "allow-primary-monitor",
    "allow-monitor-from-point", "allow-available-monitors",
    "allow-cursor-position",    "allow-theme",
    "allow-is-always-on-top",   "allow-activity-name",
    "allow-scene-identifier",   "allow-internal-toggle-maximize",
};

constexpr std::string_view kCoreDefault[] = {
    "core:path:default",  "core:event:default",     "core:window:default", "core:webview:default", "core:app:default",
    "core:image:default", "core:resources:default", "core:menu:default",   "core:tray:default",
};

constexpr std::string_view kAutostartCommands[] = {"enable", "disable", "is_enabled"};
constexpr std::string_view kAutostartDefault[] = {"allow-enable", "allow-disable", "allow-is-enabled"};

constexpr std::string_view kDeepLinkCommands[] = {"get_current", "register", "unregister", "is_registered"};
// Only reading the current links is in the set; register, unregister and is_registered need
// separate grants.
constexpr std::string_view kDeepLinkDefault[] = {"allow-get-current"};

// There is no matching default list. "register", "unregister" and "is_registered" also occur under
// deep-link, which is no clash, because duplicates are checked within one owner and identifiers
// carry the owner's name.
constexpr std::string_view kGlobalShortcutCommands[] = {"register", "register_all", "unregister", "unregister_all",
                                                        "is_registered"};

constexpr std::string_view kOpenerCommands[] = {"open_url", "open_path", "reveal_item_in_dir"};
// Opening a path is left out. The last member is no command permission but the scope permission
// from kOpenerScopePermissions, so opener:default brings the URL globs along with the commands.
constexpr std::string_view kOpenerDefault[] = {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"};

// The URL globs the opener may open without further grants: mail, telephone and web links.
constexpr std::string_view kOpenerDefaultUrls[] = {"mailto:*", "tel:*", "http://*", "https://*"};

// A permission that carries only scope entries, each a JSON object {key: value}.
struct ScopePermissionData {
  // Written without the owner; build_owner puts "opener:" in front of it.
  std::string_view name;
  std::string_view description;
  // One key serves all values of the permission; each value becomes a scope entry of its own under
  // this key.
  std::string_view key;
  // A view, not a copy: it must refer to an array with static storage, like the tables above.
  std::span<const std::string_view> allow_values;
};

constexpr ScopePermissionData kOpenerScopePermissions[] = {
    {"allow-default-urls",
     "Allows opening mail (mailto:), telephone (tel:) and web (http://, https://) links in the user's default "
     "application.",
     "url", kOpenerDefaultUrls},
};

// One row of kOwners. It owns nothing; its views and spans refer to the static tables and string
// literals, and build_owner copies them into strings.
struct OwnerData {
  std::string_view owner;
  std::string_view label;  // how descriptions name the owner's commands
  // Command names as the bridge uses them, with underscores. The permission names are derived from
  // these, so the table never spells them out.
  std::span<const std::string_view> commands;
  std::string_view default_description;
  // Names without ":" belong to this owner, others are full identifiers. Either way they must name
  // an entry, or build() returns an error.
  std::span<const std::string_view> default_members;
  std::span<const ScopePermissionData> scope_permissions = {};
};

constexpr OwnerData kOwners[] = {
    {"core:app", "application", kAppCommands,
     "Default application permissions: the application's name, version, identifier and bundle type, the window "
     "host's version, and application-level listeners.",
     kAppDefault},
    {"core:event", "event", kEventCommands,
     "Default event permissions: listening to events and emitting them to every target or to one.", kEventDefault},
    {"core:image", "image", kImageCommands,
     "Default image permissions: creating images and reading their pixels and size.", kImageDefault},
    {"core:menu", "menu", kMenuCommands,
     "Default menu permissions: building menus and menu items, changing their state and showing them.", kMenuDefault},
    {"core:path", "path", kPathCommands,
     "Default path permissions: resolving well-known folders and composing and taking apart paths.", kPathDefault},
    {"core:resources", "resource", kResourcesCommands,
     "Default resource permissions: releasing objects the page created.", kResourcesDefault},
    {"core:tray", "tray", kTrayCommands,
     "Default tray permissions: creating tray icons, finding and removing them, and changing their icon, menu, "
     "tooltip, title and visibility.",
     kTrayDefault},
    {"core:webview", "web view", kWebviewCommands,
     "Default web view permissions: listing web views and reading their position and size.", kWebviewDefault},
    {"core:window", "window", kWindowCommands,
     "Default window permissions: reading a window's geometry, state, title, theme and monitors, and toggling "
     "maximization from a drag region. Nothing that moves, resizes, shows, hides or closes a window.",
     kWindowDefault},
    {"core", "core", {}, "Default core permissions: the default sets of every core area.", kCoreDefault},
    {"autostart", "launch-at-login", kAutostartCommands,
     "Default launch-at-login permissions: switching launching at login on and off and reading whether it is on.",
     kAutostartDefault},
    {"deep-link", "deep-link", kDeepLinkCommands,
     "Default deep-link permissions: reading the links the shell was opened with.", kDeepLinkDefault},
    {"global-shortcut",
     "global-shortcut",
     kGlobalShortcutCommands,
     "Default global-shortcut permissions: none. Each command must be granted on its own.",
     {}},
    {"opener", "opener", kOpenerCommands,
     "Default opener permissions: opening mail, telephone and web links and revealing items in the file manager.",
     kOpenerDefault, kOpenerScopePermissions},
};

// ---------------------------------------------------------------------------------

std::string dashed(std::string_view command) {
  // Works on a copy, so the command keeps its own spelling: "is_enabled" gives "is-enabled". Two
  // commands that differ only in "_" and "-" would get the same permission name.
  std::string name(command);
  for (char& c : name) {
    if (c == '_') c = '-';
  }
  return name;
}

// The owner may itself contain a colon: "core:window" and "allow-title" give
// "core:window:allow-title". For this reason permission_owner splits at the last colon.
std::string join_identifier(std::string_view owner, std::string_view name) {
  std::string identifier(owner);
  identifier += ':';
  identifier += name;
  return identifier;
}

// Expands one table row. Permissions come out as an allow and deny pair per command in table
// order, followed by the scope permissions; the opener's three commands and one scope permission
// give seven. Set members are copied unchecked, since they may refer to owners not built yet.
Result<OwnerCatalogue> build_owner(const OwnerData& data) {
  OwnerCatalogue owner;
  owner.owner = std::string(data.owner);
  // Holds views into the static tables, which outlive this function, so no strings are copied for
  // the check.
  std::set<std::string_view> seen;
  for (std::string_view command : data.commands) {
    // Caught here, a repeated command is reported by its own name; otherwise it would surface in
    // build() as a duplicate permission.
    if (!seen.insert(command).second) {
      return Error{"duplicate command " + std::string(command) + " of " + owner.owner};
    }
    owner.commands.emplace_back(command);

    Permission allow;
    // The identifier carries the dashed name while allow_commands keeps the original one.
    // Resolution needs the original, because command_identifier builds the bridge name from it.
    allow.identifier = join_identifier(data.owner, allow_permission_name(command));
    allow.description = "Allows the " + std::string(data.label) + " command " + std::string(command) + ".";
    allow.allow_commands.emplace_back(command);
    owner.permissions.push_back(std::move(allow));

    Permission deny;
    deny.identifier = join_identifier(data.owner, deny_permission_name(command));
    deny.description = "Denies the " + std::string(data.label) + " command " + std::string(command) + ".";
    deny.deny_commands.emplace_back(command);
    owner.permissions.push_back(std::move(deny));
  }
  // These permissions get no commands. That absence is what later sends their entries to the
  // owner's global scope and not to the scope of one command.
  for (const ScopePermissionData& scope : data.scope_permissions) {
    Permission permission;
    permission.identifier = join_identifier(data.owner, scope.name);
    permission.description = std::string(scope.description);
    for (std::string_view value : scope.allow_values) {
      permission.allow_scope.push_back(Json{{std::string(scope.key), std::string(value)}});
    }
    owner.permissions.push_back(std::move(permission));
  }
  // Made for every owner, even with no members. A capability may thus name global-shortcut:default
  // without an unknown-permission error, though it grants nothing.
  PermissionSetDefinition default_set;
  default_set.identifier = join_identifier(data.owner, "default");
  default_set.description = std::string(data.default_description);
  for (std::string_view member : data.default_members) default_set.members.emplace_back(member);
  owner.sets.push_back(std::move(default_set));
  return owner;
}

}  // namespace

TargetPlatform current_platform() {
  if (kTargetOs == "macos") return TargetPlatform::macos;
  if (kTargetOs == "windows") return TargetPlatform::windows;
  // Any value of kTargetOs other than the two tested above ends up here, not in an error.
  return TargetPlatform::linux;
}

// build_owner leaves platforms empty, so each permission made from the tables takes the early
// return and applies everywhere.
bool Permission::applies_to(TargetPlatform platform) const {
  if (platforms.empty()) return true;
  for (TargetPlatform p : platforms) {
    if (p == platform) return true;
  }
  return false;
}

// Works in three passes: build the owners, index their entries, check the set members. The first
// problem ends the build with an error, so no partly filled catalogue is returned.
Result<PermissionCatalogue> PermissionCatalogue::build() {
  PermissionCatalogue catalogue;
  for (const OwnerData& data : kOwners) {
    auto owner = build_owner(data);
    if (!owner) return std::move(owner).take_error();
    catalogue.owners_.push_back(std::move(owner).value());
  }
  // Indexing starts when owners_ is complete. The maps store positions, not pointers, so they stay
  // valid when the catalogue is moved out through the Result or copied.
  for (std::size_t o = 0; o < catalogue.owners_.size(); ++o) {
    const OwnerCatalogue& owner = catalogue.owners_[o];
    for (std::size_t i = 0; i < owner.permissions.size(); ++i) {
      // emplace leaves an existing entry alone and reports false, which is how a second permission
      // with the same identifier is found.
      if (!catalogue.permissions_.emplace(owner.permissions[i].identifier, Index{o, i}).second) {
        return Error{"duplicate permission " + owner.permissions[i].identifier};
      }
    }
    for (std::size_t i = 0; i < owner.sets.size(); ++i) {
      // A set is checked against both maps because permissions and sets share one space of
      // identifiers. Expander looks for a permission first, so a set with the same identifier
      // could never be reached.
      if (catalogue.permissions_.contains(owner.sets[i].identifier) ||
          !catalogue.sets_.emplace(owner.sets[i].identifier, Index{o, i}).second) {
        return Error{"duplicate permission " + owner.sets[i].identifier};
      }
    }
  }
  // Every set member must name something, so that resolving a capability can fail only
  // on the capability's own references.
  for (const OwnerCatalogue& owner : catalogue.owners_) {
    // Checks that each member exists, not that sets are free of cycles; the depth limit in
    // Expander stops those.
    for (const PermissionSetDefinition& set : owner.sets) {
      for (const std::string& member : set.members) {
        // The owner is added only to short names: "allow-title" in core:window:default becomes
        // "core:window:allow-title", while "core:path:default" in core:default stays as it is.
        // Expander::expand applies the same rule, and the two must change together, or this check
        // would no longer vouch for what expansion looks up.
        std::string full = member.find(':') == std::string::npos ? join_identifier(owner.owner, member) : member;
        if (catalogue.permission(full) == nullptr && catalogue.set(full) == nullptr) {
          return Error{"permission set " + set.identifier + " names unknown permission " + full};
        }
      }
    }
  }
  return catalogue;
}

const OwnerCatalogue* PermissionCatalogue::owner(std::string_view name) const {
  // A linear scan is enough for a list this short. kOwners has no row for kAppAclOwner, so a
  // catalogue from build() gives null for it and defines_app_permissions() is false.
  for (const OwnerCatalogue& owner : owners_) {
    if (owner.owner == name) return &owner;
  }
  return nullptr;
}

const Permission* PermissionCatalogue::permission(std::string_view identifier) const {
  // The maps compare with std::less<>, so the view is looked up without building a temporary
  // string.
  auto found = permissions_.find(identifier);
  // The index gives the owner's position first and then the position within that owner's
  // permissions.
  return found == permissions_.end() ? nullptr : &owners_[found->second.owner].permissions[found->second.item];
}

const PermissionSetDefinition* PermissionCatalogue::set(std::string_view identifier) const {
  // Searches the sets alone; the identifier of a permission gives null here.
  auto found = sets_.find(identifier);
  return found == sets_.end() ? nullptr : &owners_[found->second.owner].sets[found->second.item];
}

std::string_view permission_owner(std::string_view identifier) {
  // The last colon is the right one to split at: "core:window:allow-title" gives "core:window",
  // where the first would give "core". Without a colon the result is empty. The result is a view
  // into the argument, so the argument's characters must outlive it.
  std::size_t colon = identifier.rfind(':');
  return colon == std::string_view::npos ? std::string_view{} : identifier.substr(0, colon);
}

std::string command_identifier(std::string_view owner, std::string_view command) {
  // Must come before the prefix is added, since the application's own commands go over the bridge
  // under their bare names.
  if (owner == kAppAclOwner) return std::string(command);
  constexpr std::string_view kCorePrefix = "core:";
  // substr shortens the count for an owner with fewer characters than the prefix, so the
  // comparison just fails. "core:window" with "title" gives "plugin:window|title"; "opener" with
  // "open_url" gives "plugin:opener|open_url".
  if (owner.substr(0, kCorePrefix.size()) == kCorePrefix) owner.remove_prefix(kCorePrefix.size());
  std::string identifier = "plugin:";
  identifier += owner;
  identifier += '|';
  identifier += command;
  return identifier;
}

// build_owner derives identifiers through these two functions, so a change of spelling here must
// be repeated in the hand-written default lists above.
std::string allow_permission_name(std::string_view command) { return "allow-" + dashed(command); }
std::string deny_permission_name(std::string_view command) { return "deny-" + dashed(command); }

}  // namespace tenquill::config
