// The external opener on headless through the bridge, with the recording launcher and
// workspace standing in for the open tool and the file manager.
#include <gtest/gtest.h>

#include <filesystem>

#include "bridge_harness.hpp"
#include "platform/headless/headless_services.hpp"
#include "services/opener/opener_service.hpp"
#include "temporary_home.hpp"

using namespace tenquill;
using platform::headless::HeadlessDesktop;
using services::FixedOpenerScope;
using services::LinkInterception;
using services::OpenerService;
using tenquill::testing::BridgeHarness;
using Json = support::Json;
using Call = platform::headless::HeadlessLauncher::Call;

namespace {

// The opener's global scope as the permission set holds it.
FixedOpenerScope::Lists default_urls() {
  // Each glob becomes an entry of its own with a "url" key and no "app" key. That is why the same
  // https URL opens when no application is named and is refused once "with" names one.
  FixedOpenerScope::Lists lists;
  for (const char* glob : {"mailto:*", "tel:*", "http://*", "https://*"}) lists.allow.push_back(Json{{"url", glob}});
  return lists;
}

// The lists come in by value and are moved into a scope of their own, so a test may build several
// services from one set of lists without sharing state. The caller keeps the returned service
// alive: the tests hand its address to run() and declare it before the harness, so it is destroyed
// after it.
OpenerService opener(FixedOpenerScope::Lists global = default_urls()) {
  return OpenerService(LinkInterception::on, std::make_shared<FixedOpenerScope>(std::move(global)));
}

// Both helpers return references into the harness's own platform, so a setting made through them,
// such as an exit status, acts on the launcher the service uses in that harness.
platform::headless::HeadlessLauncher& launcher(BridgeHarness& h) { return h.platform().services().launcher; }
platform::headless::HeadlessWorkspace& workspace(BridgeHarness& h) { return h.platform().services().workspace; }

// The launcher calls made while `work` ran.
std::vector<Call> calls_during(BridgeHarness& h, const std::function<void()>& work) {
  // The recorded list also holds calls from earlier in the same harness, so the count taken here
  // marks where the new ones begin. With one call before and two after, the result is the element
  // at index 1 alone. The second reading is kept in a local variable so that both iterators come
  // from the same vector.
  auto before = launcher(h).calls().size();
  work();
  auto after = launcher(h).calls();
  return std::vector<Call>(after.begin() + static_cast<std::ptrdiff_t>(before), after.end());
}

}  // namespace

TEST(Opener, open_url_checks_the_raw_text_against_the_scope_and_opens_it_as_one_argument) {
  struct Case {
    const char* name;
    Json arguments;
    std::optional<std::string> error;  // none: opened with the URL as the only argument
  };
  const std::string tricky = "https://example.com/a;$(touch%20x)'d|z&y";
  const Case cases[] = {
      {"mailto is allowed", {{"url", "mailto:someone@example.com"}}, std::nullopt},
      {"tel is allowed", {{"url", "tel:+15555550100"}}, std::nullopt},
      {"http is allowed", {{"url", "http://example.com/"}}, std::nullopt},
      {"shell characters stay one unchanged argument", {{"url", tricky}}, std::nullopt},
      {"mail with a subject is allowed", {{"url", "mailto:x@example.com?subject=Hi%20there&body=A"}}, std::nullopt},
      // The glob's "*" matches these; the URL's own form does not.
      {"a space is refused", {{"url", "https://example.com/a b"}}, "Not allowed to open url https://example.com/a b"},
      {"a space in mail is refused",
       {{"url", "mailto:x@example.com b"}},
       "Not allowed to open url mailto:x@example.com b"},
      {"a newline is refused",
       {{"url", "https://example.com/a\nb"}},
       "Not allowed to open url https://example.com/a\nb"},
      {"a bell is refused",
       {{"url", "https://example.com/a\x07"}},
       "Not allowed to open url https://example.com/a\x07"},
      {"a quote the parser would encode is refused",
       {{"url", "https://example.com/a\"b"}},
       "Not allowed to open url https://example.com/a\"b"},
      {"a form the parser would rewrite is refused",
       {{"url", "https://Example.com"}},
       "Not allowed to open url https://Example.com"},
      {"a mail attachment is refused",
       {{"url", "mailto:x@example.com?attach=/etc/passwd"}},
       "Not allowed to open url mailto:x@example.com?attach=/etc/passwd"},
      {"an encoded mail attachment is refused",
       {{"url", "mailto:x@example.com?subject=a&ATTACH%4dENT=/etc/passwd"}},
       "Not allowed to open url mailto:x@example.com?subject=a&ATTACH%4dENT=/etc/passwd"},
      {"ftp is refused", {{"url", "ftp://files.example.com/a"}}, "Not allowed to open url ftp://files.example.com/a"},
      {"an upper-case scheme is refused",
       {{"url", "HTTPS://example.com/"}},
       "Not allowed to open url HTTPS://example.com/"},
      {"a leading space is refused",
       {{"url", " https://example.com/"}},
       "Not allowed to open url  https://example.com/"},
      {"javascript is refused", {{"url", "javascript:alert(1)"}}, "Not allowed to open url javascript:alert(1)"},
      {"file is refused", {{"url", "file:///etc/passwd"}}, "Not allowed to open url file:///etc/passwd"},
      {"a named application is refused",
       {{"url", "https://example.com/"}, {"with", "Safari"}},
       "Not allowed to open url https://example.com/ with Safari"},
      {"inAppBrowser is refused too",
       {{"url", "https://example.com/"}, {"with", "inAppBrowser"}},
       "Not allowed to open url https://example.com/ with inAppBrowser"},
      {"a null application names none", {{"url", "https://example.com/"}, {"with", nullptr}}, std::nullopt},
      {"the url is required", Json::object(), "command open_url missing required key url"},
      {"the url must be a text", {{"url", 5}}, "invalid args `url` for command `open_url`: expected a string"},
  };
  auto service = opener();
  BridgeHarness harness;
  harness.run(
      [&](BridgeHarness& h) {
        for (const auto& c : cases) {
          BridgeHarness::Outcome outcome;
          auto calls = calls_during(h, [&] { outcome = h.call("plugin:opener|open_url", c.arguments); });
          if (c.error) {
            EXPECT_FALSE(outcome.resolved) << c.name;
            EXPECT_EQ(outcome.value, Json(*c.error)) << c.name;
            EXPECT_TRUE(calls.empty()) << c.name;
          } else {
            EXPECT_TRUE(outcome.resolved) << c.name << ": " << outcome.value;
            EXPECT_EQ(outcome.value, Json(nullptr)) << c.name;
            ASSERT_EQ(calls.size(), 1u) << c.name;
            EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"/usr/bin/open", c.arguments["url"].get<std::string>()}))
                << c.name;
            EXPECT_FALSE(calls[0].waited) << c.name;
          }
        }
      },
      {&service});
}

TEST(Opener, a_named_application_waits_for_the_tool_and_reports_a_failure_status) {
  auto lists = default_urls();
  lists.allow = {Json{{"url", "https://*"}, {"app", true}}};
  auto service = opener(lists);
  BridgeHarness harness;
  harness.run(
      [&](BridgeHarness& h) {
        auto calls = calls_during(h, [&] {
          EXPECT_TRUE(h.call("plugin:opener|open_url", {{"url", "https://example.com/"}, {"with", "Safari"}}).resolved);
        });
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"/usr/bin/open", "https://example.com/", "-a", "Safari"}));
        EXPECT_TRUE(calls[0].waited);

        launcher(h).set_exit_status(1);
        auto failed = h.call("plugin:opener|open_url", {{"url", "https://example.com/"}, {"with", "No Such App"}});
        EXPECT_FALSE(failed.resolved);
        EXPECT_EQ(failed.value, Json("`/usr/bin/open https://example.com/ -a No Such App` exited with status 1"));

        // "inAppBrowser" asks for the default application: detached, not waited for.
        calls = calls_during(h, [&] {
          EXPECT_TRUE(
              h.call("plugin:opener|open_url", {{"url", "https://example.com/"}, {"with", "inAppBrowser"}}).resolved);
        });
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"/usr/bin/open", "https://example.com/"}));
        EXPECT_FALSE(calls[0].waited);
      },
      {&service});
}

// A leading "-" would make the tool read an argument as an option of its own. With a
// scope that admits any URL, any path and any application, the requests whose target
// or application looks like an option are refused all the same (the URL rules and the
// absolute paths of the scope keep the targets out, the opener's own check the
// application names), and the same scope opens the plain forms.
TEST(Opener, targets_and_applications_that_look_like_options_are_refused_even_by_a_wide_scope) {
  tenquill::testing::TemporaryFolder folder;
  const std::string file = folder.path() + "/a.txt";
  tenquill::testing::write_file(file, "a");
  struct Case {
    const char* name;
    const char* command;
    Json arguments;
    std::optional<std::string> error;  // none: opened
  };
  const Case cases[] = {
      {"a url that is an option", "plugin:opener|open_url", {{"url", "-a"}}, "Not allowed to open url -a"},
      {"a url that is a long option",
       "plugin:opener|open_url",
       {{"url", "--help=x:y"}},
       "Not allowed to open url --help=x:y"},
      {"a path that is an option", "plugin:opener|open_path", {{"path", "-a"}}, "Not allowed to open path -a"},
      {"an application that is an option",
       "plugin:opener|open_url",
       {{"url", "https://example.com/"}, {"with", "--args"}},
       "Not allowed to open url https://example.com/ with --args"},
      {"an application that is an option, for a path",
       "plugin:opener|open_path",
       {{"path", file}, {"with", "-a"}},
       "Not allowed to open path " + file + " with -a"},
      {"the plain url with an application",
       "plugin:opener|open_url",
       {{"url", "https://example.com/"}, {"with", "Safari"}},
       std::nullopt},
      {"the plain path with an application",
       "plugin:opener|open_path",
       {{"path", file}, {"with", "Preview"}},
       std::nullopt},
  };
  FixedOpenerScope::Lists everything;
  everything.allow = {Json{{"url", "*"}, {"app", true}}, Json{{"path", "*"}, {"app", true}}};
  auto service = opener(everything);
  BridgeHarness harness;
  harness.run(
      [&](BridgeHarness& h) {
        for (const auto& c : cases) {
          BridgeHarness::Outcome outcome;
          auto calls = calls_during(h, [&] { outcome = h.call(c.command, c.arguments); });
          if (c.error) {
            EXPECT_FALSE(outcome.resolved) << c.name;
            EXPECT_EQ(outcome.value, Json(*c.error)) << c.name;
            EXPECT_TRUE(calls.empty()) << c.name;
          } else {
            EXPECT_TRUE(outcome.resolved) << c.name << ": " << outcome.value;
            EXPECT_EQ(calls.size(), 1u) << c.name;
          }
        }
      },
      {&service});
}

TEST(Opener, start_failures_and_broken_scopes_reject_with_their_texts) {
  auto service = opener();
  FixedOpenerScope::Lists broken;
  // The bracket opens a character class that is never closed. Building the service from it raises
  // nothing here; the error appears when a command consults the scope.
  broken.allow = {Json{{"url", "https://[oops"}}};
  auto broken_service = opener(broken);
  BridgeHarness harness;
  harness.run(
      [&](BridgeHarness& h) {
        // The page gets the error's text as the rejection value; the number beside it does not
        // appear there.
        launcher(h).set_start_failure(support::Error{"failed to start `/usr/bin/open`: No such file or directory", 2});
        auto failed = h.call("plugin:opener|open_url", {{"url", "https://example.com/"}});
        EXPECT_FALSE(failed.resolved);
        EXPECT_EQ(failed.value, Json("failed to start `/usr/bin/open`: No such file or directory"));
        launcher(h).set_start_failure(std::nullopt);
      },
      {&service});
  // Each service is tried in a harness of its own, so the broken scope cannot affect the call
  // above.
  BridgeHarness second;
  second.run(
      [&](BridgeHarness& h) {
        auto refused = h.call("plugin:opener|open_url", {{"url", "https://example.com/"}});
        // A scope that cannot be read rejects with the reason for that, not with the "Not allowed"
        // text, though the URL itself looks harmless.
        EXPECT_EQ(refused.value, Json("error deserializing scope: unterminated character class in glob pattern"));
      },
      {&broken_service});
}

TEST(Opener, freedesktop_sessions_open_with_xdg_open_and_name_applications_by_desktop_entry) {
  auto lists = default_urls();
  lists.allow.push_back(Json{{"url", "https://*"}, {"app", "firefox"}});
  auto service = opener(lists);
  BridgeHarness harness;
  harness.platform().set_desktop(HeadlessDesktop::freedesktop);
  harness.run(
      [&](BridgeHarness& h) {
        auto calls = calls_during(h, [&] {
          EXPECT_TRUE(h.call("plugin:opener|open_url", {{"url", "https://example.com/"}}).resolved);
          EXPECT_TRUE(
              h.call("plugin:opener|open_url", {{"url", "https://example.com/"}, {"with", "firefox"}}).resolved);
        });
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"xdg-open", "https://example.com/"}));
        EXPECT_FALSE(calls[0].waited);
        EXPECT_EQ(calls[1].argv, (std::vector<std::string>{"gtk-launch", "firefox", "https://example.com/"}));
        EXPECT_TRUE(calls[1].waited);
      },
      {&service});
}

TEST(Opener, open_path_is_refused_by_a_scope_without_path_entries) {
  tenquill::testing::TemporaryFolder folder;
  // The file really exists, so the refusal below comes from the scope and not from a missing file.
  tenquill::testing::write_file(folder.path() + "/a.txt", "a");
  auto service = opener();
  BridgeHarness harness;
  harness.run(
      [&](BridgeHarness& h) {
        auto calls = calls_during(h, [&] {
          EXPECT_EQ(h.call("plugin:opener|open_path", {{"path", folder.path() + "/a.txt"}}).value,
                    Json("Not allowed to open path " + folder.path() + "/a.txt"));
          EXPECT_EQ(h.call("plugin:opener|open_path", {{"path", "/etc/passwd"}, {"with", "Preview"}}).value,
                    Json("Not allowed to open path /etc/passwd with Preview"));
        });
        EXPECT_TRUE(calls.empty());
      },
      {&service});
}

TEST(Opener, open_path_within_a_path_scope_opens_the_file) {
  tenquill::testing::TemporaryHome home;
  tenquill::testing::make_folders(home.path() + "/Documents");
  tenquill::testing::write_file(home.path() + "/Documents/a.txt", "a");
  FixedOpenerScope::Lists lists;
  // The first call below is allowed only if $HOME expands to the temporary home, which therefore
  // has to live as long as the test.
  lists.allow = {Json{{"path", "$HOME/Documents/*"}}};
  auto service = opener(lists);
  BridgeHarness harness;
  harness.run(
      [&](BridgeHarness& h) {
        auto calls = calls_during(h, [&] {
          EXPECT_TRUE(h.call("plugin:opener|open_path", {{"path", home.path() + "/Documents/a.txt"}}).resolved);
          // As plain text this path begins with the allowed folder and "*" could match the rest,
          // but ".." leads to .bashrc beside Documents. The refusal still quotes the path as it
          // was sent.
          EXPECT_EQ(h.call("plugin:opener|open_path", {{"path", home.path() + "/Documents/../.bashrc"}}).value,
                    Json("Not allowed to open path " + home.path() + "/Documents/../.bashrc"));
        });
        // Two commands ran and one launch is expected, so the refused path added none.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"/usr/bin/open", home.path() + "/Documents/a.txt"}));
      },
      {&service});
}

TEST(Opener, reveal_canonicalises_every_path_first_and_reveals_all_in_one_call_or_nothing) {
  tenquill::testing::TemporaryFolder folder;
  const std::string a = folder.path() + "/a.txt";
  const std::string b = folder.path() + "/sub/b.txt";
  tenquill::testing::write_file(a, "a");
  tenquill::testing::make_folders(folder.path() + "/sub");
  tenquill::testing::write_file(b, "b");
  std::filesystem::create_symlink(a, folder.path() + "/link");
  auto service = opener();
  BridgeHarness harness;
  harness.run(
      [&](BridgeHarness& h) {
        auto missing = h.call("plugin:opener|reveal_item_in_dir", {{"paths", {a, folder.path() + "/missing.txt"}}});
        EXPECT_FALSE(missing.resolved);
        EXPECT_EQ(missing.value, Json("No such file or directory"));
        EXPECT_TRUE(workspace(h).calls().empty());

        auto empty = h.call("plugin:opener|reveal_item_in_dir", {{"paths", Json::array()}});
        EXPECT_TRUE(empty.resolved);
        EXPECT_EQ(empty.value, Json(nullptr));
        EXPECT_TRUE(workspace(h).calls().empty());

        auto shown = h.call("plugin:opener|reveal_item_in_dir",
                            {{"paths", {folder.path() + "/link", folder.path() + "/sub/../sub/b.txt"}}});
        EXPECT_TRUE(shown.resolved) << shown.value;
        EXPECT_EQ(workspace(h).calls(), (std::vector<std::vector<std::string>>{{a, b}}));

        auto wrong = h.call("plugin:opener|reveal_item_in_dir", {{"paths", "/tmp"}});
        EXPECT_EQ(wrong.value,
                  Json("invalid args `paths` for command `reveal_item_in_dir`: expected an array of strings"));
      },
      {&service});
}

TEST(Opener, link_interception_puts_its_script_into_the_main_frame_of_every_page) {
  auto on = opener();
  // This service is never given to the harness; it is asked for its scripts directly, for
  // comparison with the one that is running.
  OpenerService off(LinkInterception::off, std::make_shared<FixedOpenerScope>(default_urls()));
  BridgeHarness harness;
  harness.run(
      [&](BridgeHarness& h) {
        auto scripts = on.page_scripts(h.app());
        ASSERT_EQ(scripts.size(), 1u);
        EXPECT_EQ(scripts[0].scope, platform::FrameScope::main_frame_only);
        // The script names the command in quotes, so renaming the command means changing the
        // script as well.
        EXPECT_NE(scripts[0].source.find("'plugin:opener|open_url'"), std::string::npos);
        auto window = h.driver().window("main");
        ASSERT_TRUE(window);
        bool present = false;
        // The window may hold scripts from elsewhere too, so this looks for the same source
        // anywhere in the list and relies on neither position nor count.
        for (const auto& script : window->scripts) present = present || script.source == scripts[0].source;
        EXPECT_TRUE(present);
        EXPECT_TRUE(off.page_scripts(h.app()).empty());
      },
      {&on});
}
