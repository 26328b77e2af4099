#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "config/app_config.hpp"
#include "config/permission_set.hpp"

using namespace tenquill::config;
using tenquill::support::Error;
using tenquill::support::Json;
using tenquill::support::Result;

namespace {

// The hosted address ends in a slash while the expected remote pattern does not. The first test
// compares the pattern's source text with the second constant exactly, so the two are not
// interchangeable.
constexpr const char* kHosted = "https://app.tenquill.app/";
constexpr const char* kRemotePattern = "https://app.tenquill.app";

// Uses EXPECT and returns null on failure because a fatal ASSERT cannot be used in a function that
// returns a value. Callers therefore check for null with ASSERT_NE before they touch the set.
std::shared_ptr<const PermissionSet> shell_permissions() {
  auto config = build_app_config_for_testing(kHosted);
  EXPECT_TRUE(config.ok()) << config.error().message;
  return config.ok() ? config->permissions : nullptr;
}

// Reduces compiled patterns to their source texts, in order, so that a grant can be compared with
// plain strings such as "main". The pointer is dereferenced unchecked and must not be null.
std::vector<std::string> sources(const std::shared_ptr<const LabelPatterns>& patterns) {
  std::vector<std::string> result;
  for (const auto& pattern : *patterns) result.push_back(pattern.source());
  return result;
}

// The commands the page may call, as the bridge names them. The three launch-at-login
// commands are also granted to the hosted origin as remote callers.
struct Granted {
  const char* identifier;
  // When true, the command's row must hold two entries, the local one first and the remote one
  // second. When false it holds the local entry alone.
  bool also_remote;
};
// The rows may stand in any order, since the test sorts a copy of the identifiers. A repeated
// identifier would fail the comparison, because the table has one key per command. Adding or
// removing a grant also means changing the expected count of 100.
const Granted kGranted[] = {
    {"plugin:app|bundle_type", false},
    {"plugin:app|identifier", false},
    {"plugin:app|name", false},
    {"plugin:app|register_listener", false},
    {"plugin:app|remove_listener", false},
    {"plugin:app|supports_multiple_windows", false},
    {"plugin:app|shell_version", false},
    {"plugin:app|version", false},
    {"plugin:autostart|disable", true},
    {"plugin:autostart|enable", true},
    {"plugin:autostart|is_enabled", true},
    {"plugin:deep-link|get_current", false},
    {"plugin:event|emit", false},
    {"plugin:event|emit_to", false},
    {"plugin:event|listen", false},
    {"plugin:event|unlisten", false},
    {"plugin:global-shortcut|register", false},
    {"plugin:global-shortcut|unregister", false},
    {"plugin:image|from_bytes", false},
    {"plugin:image|from_path", false},
    {"plugin:image|new", false},
    {"plugin:image|rgba", false},
    {"plugin:image|size", false},
    {"plugin:menu|append", false},
    {"plugin:menu|create_default", false},
    {"plugin:menu|get", false},
    {"plugin:menu|insert", false},
    {"plugin:menu|is_checked", false},
    {"plugin:menu|is_enabled", false},
    {"plugin:menu|items", false},
    {"plugin:menu|new", false},
    {"plugin:menu|popup", false},
    {"plugin:menu|prepend", false},
    {"plugin:menu|remove", false},
    {"plugin:menu|remove_at", false},
    {"plugin:menu|set_accelerator", false},
    {"plugin:menu|set_as_app_menu", false},
    {"plugin:menu|set_as_help_menu_for_nsapp", false},
    {"plugin:menu|set_as_window_menu", false},
    {"plugin:menu|set_as_windows_menu_for_nsapp", false},
    {"plugin:menu|set_checked", false},
    {"plugin:menu|set_enabled", false},
    {"plugin:menu|set_icon", false},
    {"plugin:menu|set_text", false},
    {"plugin:menu|text", false},
    {"plugin:opener|open_url", false},
    {"plugin:opener|reveal_item_in_dir", false},
    {"plugin:path|basename", false},
    {"plugin:path|dirname", false},
    {"plugin:path|extname", false},
    {"plugin:path|is_absolute", false},
    {"plugin:path|join", false},
    {"plugin:path|normalize", false},
    {"plugin:path|resolve", false},
    {"plugin:path|resolve_directory", false},
    {"plugin:resources|close", false},
    {"plugin:tray|get_by_id", false},
    {"plugin:tray|new", false},
    {"plugin:tray|remove_by_id", false},
    {"plugin:tray|set_icon", false},
    {"plugin:tray|set_icon_as_template", false},
    {"plugin:tray|set_icon_with_as_template", false},
    {"plugin:tray|set_menu", false},
    {"plugin:tray|set_show_menu_on_left_click", false},
    {"plugin:tray|set_temp_dir_path", false},
    {"plugin:tray|set_title", false},
    {"plugin:tray|set_tooltip", false},
    {"plugin:tray|set_visible", false},
    {"plugin:webview|get_all_webviews", false},
    {"plugin:webview|internal_toggle_devtools", false},
    {"plugin:webview|webview_position", false},
    {"plugin:webview|webview_size", false},
    {"plugin:window|activity_name", false},
    {"plugin:window|available_monitors", false},
    {"plugin:window|current_monitor", false},
    {"plugin:window|cursor_position", false},
    {"plugin:window|get_all_windows", false},
    {"plugin:window|inner_position", false},
    {"plugin:window|inner_size", false},
    {"plugin:window|internal_toggle_maximize", false},
    {"plugin:window|is_always_on_top", false},
    {"plugin:window|is_closable", false},
    {"plugin:window|is_decorated", false},
    {"plugin:window|is_enabled", false},
    {"plugin:window|is_focused", false},
    {"plugin:window|is_fullscreen", false},
    {"plugin:window|is_maximizable", false},
    {"plugin:window|is_maximized", false},
    {"plugin:window|is_minimizable", false},
    {"plugin:window|is_minimized", false},
    {"plugin:window|is_resizable", false},
    {"plugin:window|is_visible", false},
    {"plugin:window|monitor_from_point", false},
    {"plugin:window|outer_position", false},
    {"plugin:window|outer_size", false},
    {"plugin:window|primary_monitor", false},
    {"plugin:window|scale_factor", false},
    {"plugin:window|scene_identifier", false},
    {"plugin:window|theme", false},
    {"plugin:window|title", false},
};

}  // namespace

TEST(PermissionSet, resolves_the_capabilities_into_the_hundred_granted_commands) {
  auto permissions = shell_permissions();
  ASSERT_NE(permissions, nullptr);
  // This is a reference, so the shared pointer above must stay alive for as long as the table is
  // read.
  const PermissionSet::CommandTable& allowed = permissions->allowed_commands();

  std::vector<std::string> expected_keys;
  for (const Granted& granted : kGranted) expected_keys.emplace_back(granted.identifier);
  std::vector<std::string> keys;
  for (const auto& [identifier, entries] : allowed) keys.push_back(identifier);
  // Checks the list in this test rather than the resolved table, so a row lost while editing is
  // reported as such and not as a permission change.
  ASSERT_EQ(expected_keys.size(), 100u);
  std::sort(expected_keys.begin(), expected_keys.end());  // the table is ordered by identifier
  // Comparing the whole key list catches a command granted by accident as well as a missing one.
  // The lookups in the loop below would notice only the missing one.
  EXPECT_EQ(keys, expected_keys);

  for (const Granted& granted : kGranted) {
    SCOPED_TRACE(granted.identifier);
    auto row = allowed.find(granted.identifier);
    ASSERT_NE(row, allowed.end());
    const std::vector<GrantEntry>& entries = row->second;
    // For example, "plugin:autostart|enable" needs two entries and "plugin:app|name" needs one.
    // The check is fatal because the lines below index into the vector, and a short one would be
    // read past its end.
    ASSERT_EQ(entries.size(), granted.also_remote ? 2u : 1u);
    EXPECT_TRUE(entries[0].context.is_local());
    EXPECT_EQ(sources(entries[0].windows), std::vector<std::string>{"main"});
    EXPECT_TRUE(entries[0].webviews->empty());
    EXPECT_FALSE(entries[0].scope_id.has_value());
    if (granted.also_remote) {
      // Fatal, because the next line follows the remote part of the context, which is expected
      // only on an entry that is not local.
      ASSERT_FALSE(entries[1].context.is_local());
      EXPECT_EQ(entries[1].context.remote->source, kRemotePattern);
      EXPECT_EQ(sources(entries[1].windows), std::vector<std::string>{"main"});
      EXPECT_TRUE(entries[1].webviews->empty());
      EXPECT_FALSE(entries[1].scope_id.has_value());
    }
  }

  EXPECT_TRUE(permissions->denied_commands().empty());
  EXPECT_TRUE(permissions->command_scopes().empty());
  EXPECT_FALSE(permissions->has_app_manifest());
  // Each of these comes from a plugin that does have granted commands: open_url is granted but
  // open_path is not, and title is granted but set_title is not. Asking for an ungranted command
  // yields two empty lists rather than an error.
  for (const char* ungranted : {"plugin:global-shortcut|is_registered", "plugin:opener|open_path",
                                "plugin:window|set_title", "plugin:webview|print"}) {
    auto grants = permissions->grants(ungranted);
    EXPECT_TRUE(grants.allowed.empty()) << ungranted;
    EXPECT_TRUE(grants.denied.empty()) << ungranted;
  }
}

TEST(PermissionSet, the_opener_alone_has_a_global_scope_with_the_four_default_urls) {
  auto permissions = shell_permissions();
  ASSERT_NE(permissions, nullptr);
  // Counts the owners that have a global scope. With the size fixed at one, the empty answers
  // further down must come from owners that are absent from this collection.
  ASSERT_EQ(permissions->global_scopes().size(), 1u);
  const RawScope& opener = permissions->raw_global_scope("opener");
  // The comparison is between vectors, so the order counts too: mailto, tel, http, https.
  const std::vector<Json> expected = {Json{{"url", "mailto:*"}}, Json{{"url", "tel:*"}}, Json{{"url", "http://*"}},
                                      Json{{"url", "https://*"}}};
  EXPECT_EQ(opener.allow, expected);
  EXPECT_TRUE(opener.deny.empty());
  // The autostart plugin has granted commands but no global scope. Asking for its scope still
  // gives a usable object with empty lists, so having commands does not imply having a scope.
  EXPECT_TRUE(permissions->raw_global_scope("autostart").allow.empty());
  EXPECT_TRUE(permissions->raw_global_scope(kAppAclOwner).allow.empty());
}

TEST(PermissionSet, a_set_expands_recursively_and_a_command_granted_twice_keeps_one_entry_per_capability) {
  auto catalogue = PermissionCatalogue::build();
  ASSERT_TRUE(catalogue.ok());
  Capability menu;
  menu.identifier = "menu";
  menu.windows = {"main"};
  // One set name stands for all 22 menu commands. The capability below names a single menu command
  // that the set already covers, so it adds an entry to an existing row and no new row.
  menu.permissions = {"core:menu:default"};
  Capability twice;
  twice.identifier = "twice";
  twice.windows = {"*"};
  // The enable command is reached twice within this one capability, through the default set and by
  // its own name. That must still leave a single entry for it.
  twice.permissions = {"autostart:default", "autostart:allow-enable", "core:menu:allow-new"};

  auto permissions = resolve_permission_set(*catalogue, std::vector<Capability>{menu, twice});
  ASSERT_TRUE(permissions.ok()) << permissions.error().message;
  std::size_t menu_rows = 0;
  for (const auto& [identifier, entries] : (*permissions)->allowed_commands()) {
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    if (identifier.rfind("plugin:menu|", 0) == 0) ++menu_rows;
  }
  EXPECT_EQ(menu_rows, 22u);
  // The 22 menu rows plus the three autostart rows make 25. The second grant of "plugin:menu|new"
  // does not raise the total.
  EXPECT_EQ((*permissions)->allowed_commands().size(), 25u);
  EXPECT_EQ((*permissions)->allowed_commands().at("plugin:autostart|enable").size(), 1u);
  const auto& menu_new = (*permissions)->allowed_commands().at("plugin:menu|new");
  // Entries are merged within a capability but not across capabilities. The two entries follow the
  // order in which the capabilities were passed, so "main" comes before "*", and each keeps the
  // windows of its own capability.
  ASSERT_EQ(menu_new.size(), 2u);
  EXPECT_EQ(sources(menu_new[0].windows), std::vector<std::string>{"main"});
  EXPECT_EQ(sources(menu_new[1].windows), std::vector<std::string>{"*"});
}

TEST(PermissionSet, deny_permissions_fill_the_denied_table) {
  auto catalogue = PermissionCatalogue::build();
  ASSERT_TRUE(catalogue.ok());
  Capability capability;
  capability.identifier = "deny";
  capability.windows = {"main"};
  // The same command is both allowed and denied. Resolution does not cancel one against the other:
  // the lookup below returns one entry in each list, so code that uses the lists has to look at
  // both.
  capability.permissions = {"core:window:allow-title", "core:window:deny-title"};
  auto permissions = resolve_permission_set(*catalogue, std::vector<Capability>{capability});
  ASSERT_TRUE(permissions.ok()) << permissions.error().message;
  auto grants = (*permissions)->grants("plugin:window|title");
  EXPECT_EQ(grants.allowed.size(), 1u);
  EXPECT_EQ(grants.denied.size(), 1u);
}

TEST(PermissionSet, resolution_fails_on_unknown_references_and_bad_patterns) {
  auto catalogue = PermissionCatalogue::build();
  ASSERT_TRUE(catalogue.ok());
  // Each row has exactly one fault and is otherwise valid, so the expected message can come only
  // from that fault.
  struct Row {
    const char* name;
    Capability capability;
    const char* error;
  };
  std::vector<Row> rows;
  {
    Capability c;
    c.identifier = "unknown";
    c.windows = {"main"};
    c.permissions = {"opener:allow-everything"};
    rows.push_back({"unknown permission", c, "capability unknown: unknown permission opener:allow-everything"});
  }
  {
    Capability c;
    c.identifier = "glob";
    // The bracket opens a character class that is never closed. The error quotes the pattern as
    // written and names the capability, followed by the reason given by the glob compiler.
    c.windows = {"[main"};
    c.permissions = {"opener:default"};
    rows.push_back({"bad window glob", c,
                    "invalid window pattern \"[main\" in capability glob: unterminated character class in glob "
                    "pattern"});
  }
  for (const Row& row : rows) {
    // Each capability is resolved alone, since an error in the first would otherwise hide the one
    // in the second.
    auto permissions = resolve_permission_set(*catalogue, std::vector<Capability>{row.capability});
    ASSERT_FALSE(permissions.ok()) << row.name;
    EXPECT_EQ(permissions.error().message, row.error) << row.name;
  }

  auto config = build_app_config_for_testing(kHosted);
  ASSERT_TRUE(config.ok());
  // The configuration was valid until this line, so the added name is what makes the build fail.
  // This covers the step before resolution, where capabilities are looked up by the names listed
  // in the configuration.
  config->security.capabilities.push_back("everything");
  auto unknown = build_permission_set(*config);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().message, "unknown capability everything");
}

namespace {

struct UrlEntry {
  std::string url;
};

Result<UrlEntry> to_url_entry(const Json& value) {
  // The order of the tests matters: the key is looked up only on an object, and its value is read
  // only once the key is known to exist.
  if (!value.is_object() || !value.contains("url") || !value["url"].is_string()) {
    return Error{"entry is not an object with a url"};
  }
  return UrlEntry{value["url"].get<std::string>()};
}

}  // namespace

TEST(PermissionSet, a_global_scope_is_converted_once_and_shared) {
  auto permissions = shell_permissions();
  ASSERT_NE(permissions, nullptr);
  // Atomic because the converter may run on several threads at the same time.
  std::atomic<int> conversions{0};
  auto counting = [&](const Json& value) {
    ++conversions;
    return to_url_entry(value);
  };

  // Sized before the threads start, so each thread writes only its own slot and no lock is needed.
  // The vector must not grow while they run.
  std::vector<std::shared_ptr<const ScopeEntries<UrlEntry>>> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // The index is captured by value because the loop changes it while the threads run. Everything
    // else is captured by reference and outlives them, as they are joined below.
    threads.emplace_back([&, i] {
      auto scope = permissions->global_scope<UrlEntry>("opener", counting);
      // A failed call leaves its slot null. The comparison of the slots after the join reports it,
      // so nothing is asserted on the worker threads.
      if (scope.ok()) seen[i] = std::move(scope).value();
    });
  }
  for (auto& thread : threads) thread.join();

  ASSERT_NE(seen[0], nullptr);
  std::vector<std::string> urls;
  for (const UrlEntry& entry : seen[0]->allow) urls.push_back(entry.url);
  EXPECT_EQ(urls, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
  EXPECT_TRUE(seen[0]->deny.empty());
  // Compares pointers, not contents: every thread must hold the very same object, even if several
  // of them asked before it was stored.
  for (const auto& scope : seen) EXPECT_EQ(scope, seen[0]);

  // Once cached, later calls convert nothing.
  int after_threads = conversions.load();
  auto again = permissions->global_scope<UrlEntry>("opener", counting);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, seen[0]);
  EXPECT_EQ(conversions.load(), after_threads);

  auto empty = permissions->global_scope<UrlEntry>("global-shortcut", to_url_entry);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE((*empty)->allow.empty() && (*empty)->deny.empty());
}

TEST(PermissionSet, scope_failures_carry_their_texts) {
  auto permissions = shell_permissions();
  ASSERT_NE(permissions, nullptr);
  // Both converters below yield this type, so the second call asks for the same scope and entry
  // type as the call that failed.
  struct Strict {};
  auto failing = [](const Json&) -> Result<Strict> { return Error{"url must be absolute"}; };
  auto failed = permissions->global_scope<Strict>("opener", failing);
  ASSERT_FALSE(failed.ok());
  // The converter's own text is kept and only given a prefix, so the cause stays readable to the
  // caller.
  EXPECT_EQ(failed.error().message, "error deserializing scope: url must be absolute");
  // A failure is not cached: the same entry type converts again on the next call.
  auto succeeding = [](const Json&) -> Result<Strict> { return Strict{}; };
  EXPECT_TRUE(permissions->global_scope<Strict>("opener", succeeding).ok());

  // The shell's set has no command scopes, so any key is unknown. Unlike a global scope, which is
  // empty when absent, a missing command scope is an error that names the key.
  auto missing = permissions->command_scope<UrlEntry>(7, to_url_entry);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "missing command scope for key 7");
}

TEST(PermissionSet, remote_patterns_default_an_empty_path_search_and_hash_to_any) {
  struct Row {
    const char* name;
    const char* pattern;
    const char* url;
    bool matches;
  };
  const Row rows[] = {
      {"origin only, any path, query and fragment", "https://app.tenquill.app", "https://app.tenquill.app/a/b?c=d#e",
       true},
      {"a lone slash is any path", "https://app.tenquill.app/", "https://app.tenquill.app/deep/path", true},
      {"empty search and hash are any", "https://app.tenquill.app/?#", "https://app.tenquill.app/x?mode=1#top", true},
      {"an explicit path is kept", "https://app.tenquill.app/app/*", "https://app.tenquill.app/other", false},
      {"an explicit path matches below it", "https://app.tenquill.app/app/*", "https://app.tenquill.app/app/x", true},
      {"an explicit search is kept", "https://app.tenquill.app/*?mode=a", "https://app.tenquill.app/x?mode=b", false},
      {"no port means the default port only", "https://app.tenquill.app", "https://app.tenquill.app:8443/", false},
      {"the scheme must match", "https://app.tenquill.app", "http://app.tenquill.app/", false},
      {"a loopback origin with its port", "http://127.0.0.1:47615", "http://127.0.0.1:47615/index.html", true},
      {"a host wildcard", "https://*.tenquill.app", "https://docs.tenquill.app/", true},
  };
  for (const Row& row : rows) {
    auto pattern = compile_remote_url_pattern(row.pattern);
    ASSERT_TRUE(pattern.ok()) << row.name << ": " << pattern.error().message;
    auto url = tenquill::support::Url::parse(row.url);
    ASSERT_TRUE(url.ok()) << row.name;
    EXPECT_EQ(pattern->test(*url), row.matches) << row.name;
  }
  EXPECT_FALSE(compile_remote_url_pattern("https://app.tenquill.app/(").ok());
}
