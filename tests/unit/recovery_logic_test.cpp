// The decisions behind keeping the hosted application on screen: the retry schedule,
// the count of web process ends, the shell's own page, the engine menu's items, and
// damaged web data files moved aside.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "lib/page_recovery.hpp"
#include "platform/engine_menu.hpp"
#include "platform/web_data_repair.hpp"
#include "temporary_home.hpp"

using namespace tenquill;
using platform::EngineMenuAction;
using platform::EngineMenuPolicy;
using platform::LoadFailure;
using std::chrono::milliseconds;

TEST(RetrySchedule, doubles_from_two_seconds_to_a_minute_and_starts_over_after_a_reset) {
  lib::RetrySchedule schedule;
  std::vector<long> delays;
  for (int i = 0; i < 8; ++i) delays.push_back(static_cast<long>(schedule.next().count()));
  EXPECT_EQ(delays, (std::vector<long>{2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}));
  schedule.reset();
  EXPECT_EQ(schedule.next(), milliseconds(2000));
}

TEST(ProcessEndCounter, three_ends_within_a_minute_are_too_many_and_older_ones_fall_out) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start{};
  struct Case {
    const char* name;
    std::vector<int> seconds;  // when each end came
    bool too_many_at_last;
  };
  const Case cases[] = {
      {"one end", {0}, false},
      {"two ends", {0, 30}, false},
      {"three within the minute", {0, 20, 59}, true},
      {"the first fell out of the window", {0, 20, 60}, false},
      {"spread out ends never add up", {0, 61, 122, 183}, false},
      {"a burst after a quiet spell", {0, 100, 101, 102}, true},
  };
  for (const auto& c : cases) {
    lib::ProcessEndCounter counter;
    bool last = false;
    for (int at : c.seconds) last = counter.too_many_after(start + std::chrono::seconds(at));
    EXPECT_EQ(last, c.too_many_at_last) << c.name;
  }
}

TEST(ShellPage, names_the_product_and_what_happened_escaped_with_a_retry_link_and_no_script) {
  std::string page = lib::shell_page_html("Notes <&> \"Co\"", LoadFailure::tls);
  EXPECT_NE(page.find("<h1>Notes &lt;&amp;&gt; &quot;Co&quot;</h1>"), std::string::npos) << page;
  EXPECT_EQ(page.find("<&>"), std::string::npos);
  EXPECT_NE(page.find("The server&#39;s identity could not be verified"), std::string::npos) << page;
  EXPECT_NE(page.find("href=\"retry\""), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_NE(page.find("default-src 'none'"), std::string::npos);
  // Every failure has words of its own.
  const LoadFailure all[] = {
      LoadFailure::name_resolution, LoadFailure::connection_refused, LoadFailure::tls, LoadFailure::server_error,
      LoadFailure::network,         LoadFailure::web_process_ended};
  for (LoadFailure a : all) {
    for (LoadFailure b : all) {
      if (a != b) {
        EXPECT_NE(lib::failure_explanation(a), lib::failure_explanation(b));
      }
    }
  }
}

TEST(EngineMenu, the_application_menu_keeps_editing_items_with_tidy_separators) {
  using A = EngineMenuAction;
  struct Case {
    const char* name;
    std::vector<A> menu;
    std::vector<std::size_t> kept;
  };
  const Case cases[] = {
      {"plain page area", {A::go_back, A::go_forward, A::reload, A::separator, A::inspect_element}, {}},
      {"selected text", {A::copy, A::separator, A::inspect_element}, {0}},
      {"editable field",
       {A::cut, A::copy, A::paste, A::delete_selection, A::separator, A::select_all, A::separator, A::insert_emoji},
       {0, 1, 2, 3, 4, 5, 6, 7}},
      {"a link", {A::open_link, A::open_in_new_window, A::download, A::copy_link, A::separator, A::reload}, {3}},
      {"spelling then browser items",
       {A::spelling_guess, A::separator, A::ignore_spelling, A::learn_spelling, A::separator, A::go_back, A::separator,
        A::cut, A::paste},
       {0, 1, 2, 3, 6, 7, 8}},
      {"separators around dropped groups", {A::separator, A::reload, A::separator, A::copy, A::separator}, {3}},
      {"unknown items go", {A::other, A::copy, A::font_and_style}, {1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::kept_items(c.menu, EngineMenuPolicy::application), c.kept) << c.name;
  }
  std::vector<A> browser = {A::go_back, A::separator, A::inspect_element};
  EXPECT_EQ(platform::kept_items(browser, EngineMenuPolicy::everything), (std::vector<std::size_t>{0, 1, 2}));
}

TEST(WebDataRepair, damaged_databases_and_their_journals_move_aside_and_sound_files_stay) {
  tenquill::testing::TemporaryFolder folder;
  const std::string root = folder.path();
  const std::string sqlite = std::string("SQLite format 3") + '\0' + "rest of a database";
  tenquill::testing::make_folders(root + "/localstorage");
  tenquill::testing::write_file(root + "/cookies.sqlite", "garbage after a power cut");
  tenquill::testing::write_file(root + "/cookies.sqlite-wal", "wal");
  tenquill::testing::write_file(root + "/localstorage/https_app.localstorage", "SQLite format 2");
  tenquill::testing::write_file(root + "/hsts-storage.sqlite", sqlite);
  tenquill::testing::write_file(root + "/empty.db", "");
  tenquill::testing::write_file(root + "/notes.txt", "not a database and not named as one");
  const std::time_t now = 1700000000;  // 2023-11-14 22:13:20 UTC
  const std::string stamp = ".damaged-20231114-221320";
  // A name already taken gets a number.
  tenquill::testing::write_file(root + "/cookies.sqlite" + stamp, "an earlier one");

  auto moved = platform::move_damaged_databases_aside(root, now);
  std::sort(moved.begin(), moved.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  ASSERT_EQ(moved.size(), 2u);
  EXPECT_EQ(moved[0].path, root + "/cookies.sqlite");
  EXPECT_EQ(moved[0].aside, root + "/cookies.sqlite" + stamp + "-2");
  EXPECT_EQ(moved[1].aside, root + "/localstorage/https_app.localstorage" + stamp);
  EXPECT_EQ(tenquill::testing::read_file(moved[0].aside), "garbage after a power cut");
  EXPECT_EQ(tenquill::testing::read_file(moved[0].aside + "-wal"), "wal");
  EXPECT_EQ(tenquill::testing::read_file(root + "/cookies.sqlite" + stamp), "an earlier one");
  EXPECT_FALSE(std::filesystem::exists(root + "/cookies.sqlite"));
  EXPECT_FALSE(std::filesystem::exists(root + "/cookies.sqlite-wal"));
  EXPECT_EQ(tenquill::testing::read_file(root + "/hsts-storage.sqlite"), sqlite);
  EXPECT_TRUE(std::filesystem::exists(root + "/empty.db"));
  EXPECT_TRUE(std::filesystem::exists(root + "/notes.txt"));
  // A second start finds nothing more to do, and a missing folder has nothing at all.
  EXPECT_TRUE(platform::move_damaged_databases_aside(root, now).empty());
  EXPECT_TRUE(platform::move_damaged_databases_aside(root + "/missing", now).empty());
}
