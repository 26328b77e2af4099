#include <gtest/gtest.h>

#include <set>

#include "config/capabilities.hpp"
#include "config/permission_catalogue.hpp"

using namespace tenquill::config;
using tenquill::support::Json;
using tenquill::support::Url;

namespace {

// The lambda runs once, on the first call, and its result is moved into the static. The references
// and pointers handed out therefore stay valid for the rest of the run, across tests.
const PermissionCatalogue& catalogue() {
  static const PermissionCatalogue built = [] {
    auto result = PermissionCatalogue::build();
    EXPECT_TRUE(result.ok()) << result.error().message;
    return std::move(result).value();
  }();
  return built;
}

}  // namespace

TEST(PermissionCatalogue, every_command_of_every_owner_has_an_allow_and_a_deny_permission) {
  const std::set<std::string> expected_owners = {
      "core",      "core:app",     "core:event",  "core:image", "core:menu", "core:path",       "core:resources",
      "core:tray", "core:webview", "core:window", "autostart",  "deep-link", "global-shortcut", "opener"};
  std::set<std::string> owners;
  for (const OwnerCatalogue& owner : catalogue().owners()) {
    owners.insert(owner.owner);
    for (const std::string& command : owner.commands) {
      SCOPED_TRACE(owner.owner + " " + command);
      const Permission* allow = catalogue().permission(owner.owner + ":" + allow_permission_name(command));
      const Permission* deny = catalogue().permission(owner.owner + ":" + deny_permission_name(command));
      ASSERT_NE(allow, nullptr);
      ASSERT_NE(deny, nullptr);
      EXPECT_EQ(allow->allow_commands, std::vector<std::string>{command});
      EXPECT_TRUE(allow->deny_commands.empty());
      EXPECT_EQ(deny->deny_commands, std::vector<std::string>{command});
      EXPECT_TRUE(deny->allow_commands.empty());
      EXPECT_FALSE(allow->description.empty());
      EXPECT_NE(allow->description, deny->description);
    }
    EXPECT_NE(catalogue().set(owner.owner + ":default"), nullptr) << owner.owner;
  }
  EXPECT_EQ(owners, expected_owners);
  EXPECT_EQ(catalogue().owner("single-instance"), nullptr);
  EXPECT_FALSE(catalogue().defines_app_permissions());
}

TEST(PermissionCatalogue, holds_the_commands_no_capability_grants) {
  for (const char* identifier : {"opener:allow-open-path",
                                 "opener:deny-open-path",
                                 "global-shortcut:allow-is-registered",
                                 "global-shortcut:allow-register-all",
                                 "global-shortcut:allow-unregister-all",
                                 "deep-link:allow-register",
                                 "deep-link:allow-unregister",
                                 "deep-link:allow-is-registered",
                                 "core:window:allow-set-title",
                                 "core:window:allow-close",
                                 "core:window:allow-start-dragging",
                                 "core:window:allow-set-size",
                                 "core:window:allow-set-position",
                                 "core:window:allow-minimize",
                                 "core:window:allow-maximize",
                                 "core:window:allow-show",
                                 "core:window:allow-hide",
                                 "core:window:allow-set-focus",
                                 "core:webview:allow-create-webview-window",
                                 "core:webview:allow-print",
                                 "core:webview:allow-set-webview-zoom",
                                 "core:webview:allow-webview-close",
                                 "core:app:allow-shell-version"}) {
    EXPECT_NE(catalogue().permission(identifier), nullptr) << identifier;
  }
  const Permission* nsapp = catalogue().permission("core:menu:allow-set-as-windows-menu-for-nsapp");
  ASSERT_NE(nsapp, nullptr);
  EXPECT_EQ(nsapp->allow_commands, std::vector<std::string>{"set_as_windows_menu_for_nsapp"});
}

// The members are compared as vectors, so a changed order fails as well as a changed name. Members
// of an owner's own set are written without the owner, as in "allow-version", while "core:default"
// refers to other sets by their full identifiers.
TEST(PermissionCatalogue, default_sets_list_their_members_in_catalogue_order) {
  struct Row {
    const char* set;
    std::vector<std::string> members;
  };
  const std::vector<Row> rows = {
      {"core:default",
       {"core:path:default", "core:event:default", "core:window:default", "core:webview:default", "core:app:default",
        "core:image:default", "core:resources:default", "core:menu:default", "core:tray:default"}},
      {"core:app:default",
       {"allow-version", "allow-name", "allow-shell-version", "allow-identifier", "allow-bundle-type",
        "allow-register-listener", "allow-remove-listener", "allow-supports-multiple-windows"}},
      {"core:event:default", {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}},
      {"core:resources:default", {"allow-close"}},
      {"core:webview:default",
       {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size", "allow-internal-toggle-devtools"}},
      {"opener:default", {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}},
      {"deep-link:default", {"allow-get-current"}},
      {"autostart:default", {"allow-enable", "allow-disable", "allow-is-enabled"}},
      {"global-shortcut:default", {}},
  };
  for (const Row& row : rows) {
    const PermissionSetDefinition* set = catalogue().set(row.set);
    // A set with no members still has to exist: "global-shortcut:default" must be found, with an
    // empty list and a description.
    ASSERT_NE(set, nullptr) << row.set;
    EXPECT_EQ(set->members, row.members) << row.set;
    EXPECT_FALSE(set->description.empty()) << row.set;
  }
  // These sets are held to their size alone, so adding or removing a member means changing the
  // number here.
  EXPECT_EQ(catalogue().set("core:menu:default")->members.size(), 22u);
  EXPECT_EQ(catalogue().set("core:tray:default")->members.size(), 12u);
  EXPECT_EQ(catalogue().set("core:window:default")->members.size(), 28u);
  EXPECT_EQ(catalogue().set("core:path:default")->members.size(), 8u);
  EXPECT_EQ(catalogue().set("core:image:default")->members.size(), 5u);
}

// This permission allows no command; it only adds URL patterns to the opener's scope. In
// "opener:default" it stands beside "allow-open-url", which is a separate permission for the
// command. The order of the four patterns is checked too.
TEST(PermissionCatalogue, the_opener_default_urls_carry_only_scope_entries) {
  const Permission* urls = catalogue().permission("opener:allow-default-urls");
  ASSERT_NE(urls, nullptr);
  EXPECT_TRUE(urls->allow_commands.empty());
  EXPECT_TRUE(urls->deny_commands.empty());
  EXPECT_TRUE(urls->deny_scope.empty());
  const std::vector<Json> expected = {Json{{"url", "mailto:*"}}, Json{{"url", "tel:*"}}, Json{{"url", "http://*"}},
                                      Json{{"url", "https://*"}}};
  EXPECT_EQ(urls->allow_scope, expected);
}

// Underscores become hyphens in permission names but stay in command identifiers, where
// "deep-link" and "get_current" give "plugin:deep-link|get_current". The application's own owner
// is the exception and yields the bare command. The owner of a permission is whatever precedes the
// last colon, so "core:window:allow-title" belongs to "core:window", not to "core".
TEST(PermissionCatalogue, names_permissions_and_commands_by_rule) {
  EXPECT_EQ(allow_permission_name("set_as_windows_menu_for_nsapp"), "allow-set-as-windows-menu-for-nsapp");
  EXPECT_EQ(deny_permission_name("open_path"), "deny-open-path");
  EXPECT_EQ(command_identifier("core:window", "title"), "plugin:window|title");
  EXPECT_EQ(command_identifier("deep-link", "get_current"), "plugin:deep-link|get_current");
  EXPECT_EQ(command_identifier(kAppAclOwner, "save"), "save");
  EXPECT_EQ(permission_owner("core:window:allow-title"), "core:window");
  EXPECT_EQ(permission_owner("core:default"), "core");
  EXPECT_EQ(permission_owner("opener:default"), "opener");
}

TEST(Capabilities, the_remote_pattern_is_the_hosted_origin_without_path) {
  struct Row {
    const char* name;
    const char* hosted;
    const char* pattern;
  };
  for (const Row& row :
       {Row{"https host", "https://app.tenquill.app/", "https://app.tenquill.app"},
        Row{"default port dropped", "https://app.tenquill.app:443/", "https://app.tenquill.app"},
        Row{"other https port kept", "https://app.tenquill.app:8443/", "https://app.tenquill.app:8443"},
        Row{"http loopback keeps its port", "http://127.0.0.1:47615/", "http://127.0.0.1:47615"}}) {
    auto hosted = Url::parse(row.hosted);
    ASSERT_TRUE(hosted.ok()) << row.name;
    EXPECT_EQ(hosted_origin_pattern(*hosted), row.pattern) << row.name;
  }
}

TEST(Capabilities, default_is_local_and_remote_autostart_names_the_hosted_origin) {
  auto hosted = Url::parse("https://app.tenquill.app/");
  ASSERT_TRUE(hosted.ok());
  std::vector<Capability> capabilities = shell_capabilities(*hosted);
  ASSERT_EQ(capabilities.size(), 2u);
  EXPECT_EQ(capabilities[0].identifier, "default");
  EXPECT_TRUE(capabilities[0].is_local());
  EXPECT_EQ(capabilities[0].windows, std::vector<std::string>{"main"});
  EXPECT_TRUE(capabilities[0].webviews.empty());
  EXPECT_EQ(capabilities[1].identifier, "remote-autostart");
  EXPECT_EQ(capabilities[1].remote_urls, std::vector<std::string>{"https://app.tenquill.app"});
  EXPECT_EQ(capabilities[1].windows, std::vector<std::string>{"main"});
  EXPECT_EQ(capabilities[1].permissions, (std::vector<std::string>{"autostart:allow-enable", "autostart:allow-disable",
                                                                   "autostart:allow-is-enabled"}));
  for (const Capability& capability : capabilities) {
    for (const std::string& permission : capability.permissions) {
      EXPECT_TRUE(catalogue().permission(permission) != nullptr || catalogue().set(permission) != nullptr)
          << capability.identifier << " names " << permission;
    }
  }
}
