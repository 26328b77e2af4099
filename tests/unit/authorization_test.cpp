#include <gtest/gtest.h>

#include <optional>

#include "config/app_config.hpp"
#include "config/authorization.hpp"

using namespace tenquill::config;
using tenquill::support::Url;

namespace {

// Serves both as the address the configuration is built for and as the local base of hand-built
// Authorizers, so a row that uses it as its caller is a local call.
constexpr const char* kHosted = "https://app.tenquill.app/";

// The check is an EXPECT because gtest's ASSERT macros need a function returning void. A failed
// parse therefore still reaches value(), so pass only text that parses.
Url url(const char* text) {
  auto parsed = Url::parse(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return std::move(parsed).value();
}

// Expected grants of an admitted call, by context.
enum class Grants { none, local, remote };

// An empty `admitted` and Grants::none are different outcomes: the first expects a refusal, the
// second expects the call to be let through with an empty grant list.
struct Row {
  const char* name;
  const char* command;
  const char* window;
  const char* webview;
  const char* caller;
  std::optional<Grants> admitted;  // empty: refused with "Command {command} not allowed by ACL"
};

void check(const Authorizer& authorizer, const Row& row) {
  SCOPED_TRACE(row.name);
  const Url caller = url(row.caller);
  auto decision = authorizer.authorize(CommandCall{row.command, row.window, row.webview, caller});
  if (!row.admitted) {
    ASSERT_FALSE(decision.ok());
    EXPECT_EQ(decision.error().message, std::string("Command ") + row.command + " not allowed by ACL");
    return;
  }
  ASSERT_TRUE(decision.ok()) << decision.error().message;
  EXPECT_EQ(decision->origin.url, &caller);
  switch (*row.admitted) {
    case Grants::none: EXPECT_TRUE(decision->grants.empty()); break;
    case Grants::local:
      ASSERT_EQ(decision->grants.size(), 1u);
      EXPECT_TRUE(decision->grants[0].context.is_local());
      break;
    case Grants::remote:
      ASSERT_EQ(decision->grants.size(), 1u);
      EXPECT_FALSE(decision->grants[0].context.is_local());
      break;
  }
}

// gtest creates a new fixture object for each test, so a scheme registered in one test is not
// carried into another through `authorizer_`.
class AuthorizationTest : public ::testing::Test {
 protected:
  // If an ASSERT fails here, gtest skips the test body, which is why the tests dereference
  // `authorizer_` without looking whether it holds a value.
  void SetUp() override {
    auto built = build_app_config_for_testing(kHosted);
    ASSERT_TRUE(built.ok()) << built.error().message;
    config_ = std::move(built).value();
    authorizer_.emplace(config_);
  }

  AppConfig config_;
  // Optional so that construction can wait until SetUp has filled `config_`. Being declared after
  // `config_`, it is also destroyed before it.
  std::optional<Authorizer> authorizer_;
};

}  // namespace

TEST_F(AuthorizationTest, decides_each_call_from_command_labels_and_caller) {
  authorizer_->register_scheme("Tenquill-Docs");
  const Row rows[] = {
      {"hosted page, any path, granted command", "plugin:window|title", "main", "main",
       "https://app.tenquill.app/notes/42?tab=1#top", Grants::local},
      {"another https origin", "plugin:window|title", "main", "main", "https://elsewhere.example/", std::nullopt},
      {"launch at login from the hosted origin uses the local grant", "plugin:autostart|enable", "main", "main",
       "https://app.tenquill.app/settings", Grants::local},
      {"launch at login from another origin", "plugin:autostart|enable", "main", "main", "https://elsewhere.example/",
       std::nullopt},
      {"another port on the hosted host", "plugin:autostart|enable", "main", "main", "https://app.tenquill.app:8443/",
       std::nullopt},
      {"another scheme on the hosted host", "plugin:autostart|enable", "main", "main", "http://app.tenquill.app/",
       std::nullopt},
      {"a web view with another label inside window main", "plugin:window|title", "main", "preview",
       "https://app.tenquill.app/", Grants::local},
      {"web view and window both not main", "plugin:window|title", "other", "other", "https://app.tenquill.app/",
       std::nullopt},
      {"a web view labelled main inside another window", "plugin:window|title", "other", "main",
       "https://app.tenquill.app/", std::nullopt},
      {"an ungranted opener command", "plugin:opener|open_path", "main", "main", "https://app.tenquill.app/",
       std::nullopt},
      {"an ungranted window command", "plugin:window|set_title", "main", "main", "https://app.tenquill.app/",
       std::nullopt},
      {"text after a second bar", "plugin:window|title|extra", "main", "main", "https://app.tenquill.app/",
       std::nullopt},
      {"a service without a command", "plugin:event", "main", "main", "https://app.tenquill.app/", std::nullopt},
      {"channel fetch from a remote origin", "plugin:__TENQUILL_CHANNEL__|fetch", "other", "other",
       "https://elsewhere.example/", Grants::none},
      {"application command from a local caller", "save_document", "main", "main", "https://app.tenquill.app/",
       Grants::none},
      {"application command from a remote caller", "save_document", "main", "main", "https://elsewhere.example/",
       std::nullopt},
      {"the shell's own asset origin", "plugin:window|title", "main", "main", "tenquill-shell://localhost/index.html",
       Grants::local},
      {"the asset scheme on another host", "plugin:window|title", "main", "main", "tenquill-shell://elsewhere/",
       std::nullopt},
      {"a registered custom scheme", "plugin:window|title", "main", "main", "tenquill-docs://guide/start",
       Grants::local},
      {"an unregistered custom scheme", "plugin:window|title", "main", "main", "other-docs://guide/start",
       std::nullopt},
  };
  for (const Row& row : rows) check(*authorizer_, row);
}

TEST_F(AuthorizationTest, classifies_origins) {
  struct OriginRow {
    const char* name;
    const char* caller;
    OriginKind kind;
  };
  // Path, query and credentials do not affect the result, but scheme, host and port do: :444
  // differs from the implied 443, and a sub-domain is another host. The mailto address contains
  // the hosted name only in its opaque path, so it has no host that could match.
  const OriginRow rows[] = {
      {"hosted origin with query", "https://app.tenquill.app/a/b?c=d", OriginKind::local},
      {"hosted origin with credentials", "https://user:pw@app.tenquill.app/", OriginKind::local},
      {"hosted host on another port", "https://app.tenquill.app:444/", OriginKind::remote},
      {"sub-domain of the hosted host", "https://www.app.tenquill.app/", OriginKind::remote},
      {"opaque path", "mailto:someone@app.tenquill.app", OriginKind::remote},
      {"asset origin", "tenquill-shell://localhost", OriginKind::local},
  };
  for (const OriginRow& row : rows) {
    const Url caller = url(row.caller);
    EXPECT_EQ(authorizer_->classify_origin(caller).kind, row.kind) << row.name;
  }
  // The first check shows that the scheme is unknown beforehand, so the last one can only succeed
  // because of the registration between them.
  EXPECT_FALSE(authorizer_->is_registered_scheme("tenquill-docs"));
  authorizer_->register_scheme("tenquill-docs");
  EXPECT_TRUE(authorizer_->is_registered_scheme("tenquill-docs"));
}

// With a local base other than the hosted origin, pages of the hosted origin are
// remote callers, which is the only way the remote grants can be exercised.
TEST_F(AuthorizationTest, a_remote_caller_is_admitted_only_by_a_matching_remote_grant) {
  Authorizer remote_hosted(config_.permissions, url("tenquill-shell://localhost"));
  const Row rows[] = {
      {"hosted origin, remote grant", "plugin:autostart|enable", "main", "main", "https://app.tenquill.app/any/path",
       Grants::remote},
      {"hosted origin, command with only a local grant", "plugin:window|title", "main", "main",
       "https://app.tenquill.app/", std::nullopt},
      {"hosted origin on another port", "plugin:autostart|is_enabled", "main", "main", "https://app.tenquill.app:8443/",
       std::nullopt},
      {"hosted origin in another window", "plugin:autostart|disable", "other", "other", "https://app.tenquill.app/",
       std::nullopt},
  };
  for (const Row& row : rows) check(remote_hosted, row);
}

TEST(Authorization, a_matching_deny_entry_refuses_before_any_allow_entry) {
  auto catalogue = PermissionCatalogue::build();
  ASSERT_TRUE(catalogue.ok());
  // With no remote URLs set, a capability applies to local callers, which is why the rows that
  // match this one expect a local grant.
  Capability allow;
  allow.identifier = "allow";
  allow.windows = {"*"};
  allow.permissions = {"core:window:allow-title", "core:window:allow-theme"};
  Capability deny_remote;
  deny_remote.identifier = "deny-remote";
  // Without a wildcard the pattern covers this host alone. A caller at docs.elsewhere.example
  // misses the deny and is admitted through the `*.` pattern of the remote allow below.
  deny_remote.remote_urls = {"https://elsewhere.example"};
  deny_remote.windows = {"*"};
  deny_remote.permissions = {"core:window:deny-title"};
  Capability allow_remote;
  allow_remote.identifier = "allow-remote";
  allow_remote.remote_urls = {"https://elsewhere.example", "https://*.elsewhere.example"};
  allow_remote.windows = {"*"};
  allow_remote.permissions = {"core:window:allow-title", "core:window:allow-theme"};
  Capability deny_local;
  deny_local.identifier = "deny-local";
  deny_local.windows = {"nowhere"};  // deny entries apply whatever the labels
  deny_local.permissions = {"core:window:deny-theme"};

  // The first allow is listed ahead of both denies, so the refusals below cannot come from list
  // order.
  auto permissions =
      resolve_permission_set(*catalogue, std::vector<Capability>{allow, deny_remote, allow_remote, deny_local});
  ASSERT_TRUE(permissions.ok()) << permissions.error().message;
  Authorizer authorizer(*permissions, url(kHosted));
  // The two commands mirror each other: title is denied to the remote caller and theme to the
  // local one. Each deny must leave the other context's allow working, so a deny that ignored the
  // context would break the first or the last row.
  const Row rows[] = {
      {"local caller, remote deny does not match", "plugin:window|title", "main", "main", "https://app.tenquill.app/",
       Grants::local},
      {"remote caller matching the deny", "plugin:window|title", "main", "main", "https://elsewhere.example/",
       std::nullopt},
      {"remote caller matching only the second allow pattern", "plugin:window|title", "main", "main",
       "https://docs.elsewhere.example/", Grants::remote},
      {"local deny refuses a local caller", "plugin:window|theme", "main", "main", "https://app.tenquill.app/",
       std::nullopt},
      {"local deny leaves a remote caller alone", "plugin:window|theme", "main", "main", "https://elsewhere.example/",
       Grants::remote},
  };
  for (const Row& row : rows) check(authorizer, row);
}

TEST(Authorization, a_record_without_a_permission_set_grants_nothing) {
  Authorizer authorizer(nullptr, url(kHosted));
  // With a null permission set even a local caller in window `main` is refused a service command.
  // Channel fetch passes because its admission does not depend on a grant.
  check(authorizer, {"service command", "plugin:window|title", "main", "main", kHosted, std::nullopt});
  check(authorizer, {"channel fetch", "plugin:__TENQUILL_CHANNEL__|fetch", "main", "main", kHosted, Grants::none});
}

TEST(Authorization, either_a_web_view_or_a_window_pattern_admits_a_call) {
  auto catalogue = PermissionCatalogue::build();
  ASSERT_TRUE(catalogue.ok());
  Capability previews;
  previews.identifier = "previews";
  previews.windows = {"main"};
  previews.webviews = {"preview-*"};
  previews.permissions = {"core:window:allow-title"};
  // Web views only: its empty window list stands for no window, not for every one.
  Capability inspectors;
  inspectors.identifier = "inspectors";
  inspectors.webviews = {"inspector"};
  inspectors.permissions = {"core:window:allow-theme"};
  auto permissions = resolve_permission_set(*catalogue, std::vector<Capability>{previews, inspectors});
  ASSERT_TRUE(permissions.ok()) << permissions.error().message;
  Authorizer authorizer(*permissions, url(kHosted));
  const Row rows[] = {
      {"web view pattern in another window", "plugin:window|title", "settings", "preview-2", kHosted, Grants::local},
      {"window pattern with another web view", "plugin:window|title", "main", "editor", kHosted, Grants::local},
      {"neither pattern", "plugin:window|title", "settings", "editor", kHosted, std::nullopt},
      {"a glob matches the whole label", "plugin:window|title", "settings", "my-preview-2", kHosted, std::nullopt},
      {"web views only: the matching web view", "plugin:window|theme", "main", "inspector", kHosted, Grants::local},
      {"web views only: the matching web view elsewhere", "plugin:window|theme", "settings", "inspector", kHosted,
       Grants::local},
      {"web views only: another web view", "plugin:window|theme", "main", "editor", kHosted, std::nullopt},
      {"web views only: a window labelled like the web view", "plugin:window|theme", "inspector", "editor", kHosted,
       std::nullopt},
  };
  for (const Row& row : rows) check(authorizer, row);
}

TEST(Authorization, a_loopback_development_address_keeps_its_port_in_both_checks) {
  auto config = build_app_config_for_testing("http://127.0.0.1:47615/");
  ASSERT_TRUE(config.ok()) << config.error().message;
  Authorizer authorizer(*config);
  check(authorizer,
        {"the served page", "plugin:window|title", "main", "main", "http://127.0.0.1:47615/index.html", Grants::local});
  check(authorizer,
        {"another loopback port", "plugin:window|title", "main", "main", "http://127.0.0.1:47616/", std::nullopt});
  Authorizer remote_hosted(config->permissions, url("tenquill-shell://localhost"));
  check(remote_hosted, {"remote grant for the loopback origin", "plugin:autostart|enable", "main", "main",
                        "http://127.0.0.1:47615/index.html", Grants::remote});
  check(remote_hosted, {"remote grant, another loopback port", "plugin:autostart|enable", "main", "main",
                        "http://127.0.0.1:47616/", std::nullopt});
}
