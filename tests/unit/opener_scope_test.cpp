// The opener's scope: conversion of the permission set's entries, the `app` rule, URL
// globs on the raw text, and path globs that neither ".." nor a link can get around.
#include <gtest/gtest.h>

#include <filesystem>

#include "services/opener/opener_scope.hpp"
#include "temporary_home.hpp"

using namespace tenquill;
using services::OpenerScopeEntries;
using services::OpenerScopeEntry;
using services::OpenRequest;
using support::Json;
using Kind = services::OpenerScopeEntry::Kind;

namespace {

// A failed conversion is recorded but does not end the test, since a function returning a value
// cannot use the ASSERT macros; the caller goes on with an empty scope. The error is read only on
// failure, when there is one to read.
OpenerScopeEntries entries(std::vector<Json> allow, std::vector<Json> deny = {}) {
  auto converted = services::opener_scope_entries_from_json(allow, deny);
  EXPECT_TRUE(converted.ok()) << (converted ? "" : converted.error().message);
  return converted ? std::move(converted).value() : OpenerScopeEntries{};
}

// The scope is passed by address, so it has to live until the call returns. Leaving out `with`
// asks for the target to be opened without naming an application.
bool admits(const OpenerScopeEntries& scope, Kind kind, const std::string& target,
            std::optional<std::string> with = std::nullopt) {
  return services::scope_admits({&scope}, OpenRequest{kind, target, std::move(with)});
}

}  // namespace

TEST(OpenerScope, entries_that_do_not_convert_say_why) {
  struct Case {
    const char* name;
    Json entry;
    std::string error;
  };
  const Case cases[] = {
      {"not an object", Json("https://*"), "a scope entry must be an object with a `url` or a `path`"},
      {"neither url nor path", Json{{"app", true}}, "a scope entry must have exactly one of `url` and `path`"},
      {"both url and path", Json{{"url", "a"}, {"path", "b"}},
       "a scope entry must have exactly one of `url` and `path`"},
      {"url not a text", Json{{"url", 3}}, "`url` must be a text"},
      {"app of another type", Json{{"url", "https://*"}, {"app", 1}}, "`app` must be null, a boolean or a text"},
      {"broken glob", Json{{"url", "https://[a"}}, "unterminated character class in glob pattern"},
      {"unknown base folder", Json{{"path", "$NOWHERE/x"}}, "unknown base directory variable `$NOWHERE`"},
  };
  for (const auto& c : cases) {
    auto converted = OpenerScopeEntry::from_json(c.entry);
    ASSERT_FALSE(converted.ok()) << c.name;
    EXPECT_EQ(converted.error().message, c.error) << c.name;
  }
}

TEST(OpenerScope, the_app_member_decides_which_named_applications_an_entry_accepts) {
  struct Case {
    const char* name;
    Json app;  // null stands for absent too
    bool absent;
    bool without_application, with_safari, with_other;
  };
  const Case cases[] = {
      {"absent", nullptr, true, true, false, false},   {"null", nullptr, false, true, false, false},
      {"true", true, false, true, true, true},         {"false", false, false, false, false, false},
      {"a name", "Safari", false, false, true, false},
  };
  for (const auto& c : cases) {
    Json entry{{"url", "https://*"}};
    if (!c.absent) entry["app"] = c.app;
    auto scope = entries({entry});
    EXPECT_EQ(admits(scope, Kind::url, "https://a.example/"), c.without_application) << c.name;
    EXPECT_EQ(admits(scope, Kind::url, "https://a.example/", "Safari"), c.with_safari) << c.name;
    EXPECT_EQ(admits(scope, Kind::url, "https://a.example/", "Firefox"), c.with_other) << c.name;
  }
}

// The allow entry accepts any application, so a refusal here can come only from the deny entry.
// That entry has no `app` member, which on an allow entry would limit it to requests naming no
// application; on the deny side it refuses the URL for Safari as well.
TEST(OpenerScope, a_deny_entry_refuses_its_urls_whatever_application_is_named) {
  auto scope = entries({Json{{"url", "https://*"}, {"app", true}}}, {Json{{"url", "https://evil.example/*"}}});
  EXPECT_TRUE(admits(scope, Kind::url, "https://good.example/", "Safari"));
  EXPECT_FALSE(admits(scope, Kind::url, "https://evil.example/x"));
  EXPECT_FALSE(admits(scope, Kind::url, "https://evil.example/x", "Safari"));
}

TEST(OpenerScope, url_entries_never_admit_paths_and_path_entries_never_admit_urls) {
  auto scope = entries({Json{{"url", "*"}}, Json{{"path", "/srv/*"}}});
  EXPECT_TRUE(admits(scope, Kind::url, "/etc/passwd"));  // a URL entry judges URL requests only
  EXPECT_FALSE(admits(scope, Kind::path, "/etc/passwd"));
  EXPECT_TRUE(admits(scope, Kind::path, "/srv/file"));
  EXPECT_FALSE(admits(entries({Json{{"path", "*"}}}), Kind::url, "https://a.example/"));
}

// Real files and a real link are needed because a path is judged by where it leads, not by its
// spelling: "innocent.pdf" lies in Documents by name but resolves to ".ssh/id".
TEST(OpenerScope, path_entries_resolve_their_base_folder_and_are_not_fooled_by_dots_or_links) {
  tenquill::testing::TemporaryHome home;
  const std::string documents = home.path() + "/Documents";
  tenquill::testing::make_folders(documents + "/sub");
  tenquill::testing::write_file(documents + "/sub/report.pdf", "%PDF");
  tenquill::testing::make_folders(home.path() + "/.ssh");
  tenquill::testing::write_file(home.path() + "/.ssh/id", "key");
  std::filesystem::create_symlink(home.path() + "/.ssh/id", documents + "/innocent.pdf");

  // The temporary home has to exist before this conversion, as `$HOME` must turn into that folder
  // for the rows below to hold.
  auto scope = entries({Json{{"path", "$HOME/Documents/*"}}});
  struct Case {
    const char* name;
    std::string path;
    bool admitted;
  };
  // Read as plain text, Documents/../.ssh/id would match the glob, since `*` also covers slashes,
  // as the admitted sub/report.pdf shows. Resolved, it is .ssh/id under the home and falls
  // outside. Resolving must also cope with a target that does not exist, or "new.txt" would be
  // refused.
  const Case cases[] = {
      {"a file inside", documents + "/sub/report.pdf", true},
      {"a file inside written with dots", documents + "/./sub/../sub/report.pdf", true},
      {"dot-dot out of the folder", documents + "/../.ssh/id", false},
      {"a link inside that leads outside", documents + "/innocent.pdf", false},
      {"a path that does not exist yet, inside", documents + "/new.txt", true},
      {"a relative path", "Documents/sub/report.pdf", false},
      {"the base folder itself is not inside", home.path(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(admits(scope, Kind::path, c.path), c.admitted) << c.name;
}

// The characters of the home folder's name must be taken literally once `$HOME` is replaced, while
// the star written in the entry stays a wildcard. If `[i]` were read as a character class it would
// match a single "i", and the folder's own path would be refused. If the star in the name stayed a
// wildcard, "we[i]rdX" would be admitted.
TEST(OpenerScope, a_home_holding_glob_characters_matches_only_itself) {
  tenquill::testing::TemporaryHome home;
  const std::string odd = home.path() + "/we[i]rd*";
  tenquill::testing::make_folders(odd + "/Documents");
  // This replaces the value of HOME for the whole process and must come before `entries`, which
  // resolves `$HOME`.
  setenv("HOME", odd.c_str(), 1);
  auto scope = entries({Json{{"path", "$HOME/Documents/*"}}});
  EXPECT_TRUE(admits(scope, Kind::path, odd + "/Documents/a"));
  EXPECT_FALSE(admits(scope, Kind::path, home.path() + "/wei/Documents/a"));
  EXPECT_FALSE(admits(scope, Kind::path, home.path() + "/we[i]rdX/Documents/a"));
}

TEST(OpenerScope, refusal_texts_name_the_target_and_the_application) {
  EXPECT_EQ(services::refusal_text({Kind::url, "ftp://a.example/", std::nullopt}),
            "Not allowed to open url ftp://a.example/");
  EXPECT_EQ(services::refusal_text({Kind::url, "https://a.example/", "Safari"}),
            "Not allowed to open url https://a.example/ with Safari");
  EXPECT_EQ(services::refusal_text({Kind::path, "/etc/passwd", std::nullopt}), "Not allowed to open path /etc/passwd");
  EXPECT_EQ(services::refusal_text({Kind::path, "/etc/passwd", "Preview"}),
            "Not allowed to open path /etc/passwd with Preview");
}

// Building the scope object does not report the bad entry; the error appears when the scope is
// asked for. The valid entry next to it does not help: one entry that fails to convert fails the
// whole list, and its own message follows the fixed prefix.
TEST(OpenerScope, a_scope_that_does_not_convert_fails_every_call_with_the_deserializing_text) {
  services::FixedOpenerScope::Lists lists;
  lists.allow = {Json{{"url", "https://*"}}, Json{{"url", 7}}};
  services::FixedOpenerScope scope(lists);
  auto global = scope.global_scope();
  ASSERT_FALSE(global.ok());
  EXPECT_EQ(global.error().message, "error deserializing scope: `url` must be a text");
}
