#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <latch>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <stdexcept>
#include <thread>
#include <vector>

#include <unistd.h>

#include "support/entry_guard.hpp"
#include "support/json.hpp"
#include "support/log.hpp"
#include "support/process_info.hpp"
#include "support/resident_pages.hpp"
#include "support/semver.hpp"
#include "support/utf8.hpp"
#include "support/worker_pool.hpp"
#include "support/z85.hpp"

using namespace tenquill::support;

namespace {

// Read-only data of the test executable, page-aligned and at least four pages long for
// every page size up to 64 KiB, with a pattern that a dropped or zeroed page would break;
// filled a word at a time to stay within the compilers' limits on constant evaluation.
constexpr std::size_t kLargestPageSize = 65536;
// 4 * 65536 / 8 gives 32768 words, or 256 KiB in all.
constexpr std::size_t kConstantWords = 4 * kLargestPageSize / sizeof(std::uint64_t);
// The multiplier is odd, so the products differ from each other modulo 2^64 and none is zero. A
// zeroed page or one exchanged for another would therefore not compare equal.
alignas(kLargestPageSize) constexpr std::array<std::uint64_t, kConstantWords> kConstantTable = [] {
  std::array<std::uint64_t, kConstantWords> words{};
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = (i + 1) * 0x9E3779B97F4A7C15ull;
  return words;
}();
const std::span<const unsigned char> kConstants(reinterpret_cast<const unsigned char*>(kConstantTable.data()),
                                                kConstantTable.size() * sizeof(std::uint64_t));

}  // namespace

TEST(ResidentPages, hands_back_only_whole_pages_of_read_only_data_and_the_bytes_stay_the_same) {
  // This copy in ordinary memory is the reference for the comparisons below, taken before any page
  // is handed back.
  const std::vector<unsigned char> before(kConstants.begin(), kConstants.end());
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // The table's alignment and its length of four pages hold only for page sizes up to the
  // constant, and the cases below count pages from an aligned start.
  ASSERT_LE(page, kLargestPageSize);
  ASSERT_EQ(reinterpret_cast<std::uintptr_t>(kConstants.data()) % page, 0u);
  struct Case {
    const char* name;
    std::size_t offset;
    std::size_t size;
    std::size_t whole_pages;  // handed back
  };
  // Only pages that lie wholly inside the range count. With a page of 4096, offset 1 and size
  // 12286 cover bytes 1 to 12286, which leaves just the middle page, 4096 to 8191, complete.
  const Case cases[] = {
      {"empty", 0, 0, 0},
      {"less_than_a_page", 10, 100, 0},
      {"exactly_one_page", 0, page, 1},
      {"a_page_less_one_byte", 0, page - 1, 0},
      {"two_partial_pages", page - 8, 16, 0},
      {"a_byte_short_at_both_ends_of_three_pages", 1, 3 * page - 2, 1},
      {"from_inside_the_first_page_to_the_end", 1000, 4 * page - 1000, 3},
      {"four_whole_pages", 0, 4 * page, 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(release_read_only_pages(kConstants.subspan(c.offset, c.size)), c.whole_pages * page) << c.name;
    // The whole table is compared, not just the case's range, so harm to a neighbouring page shows
    // as well.
    EXPECT_TRUE(std::equal(before.begin(), before.end(), kConstants.begin())) << c.name;
  }
}

// Each 4 bytes become 5 characters, so these 8 bytes give 10.
TEST(Z85, encodes_the_reference_vector_and_decodes_it_back) {
  const std::vector<std::uint8_t> bytes = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  auto text = z85_encode(bytes);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, "HelloWorld");
  auto decoded = z85_decode(*text);
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(*decoded, bytes);
}

TEST(Z85, sixteen_random_bytes_become_twenty_characters) {
  std::vector<std::uint8_t> bytes(16, 0xFF);
  auto text = z85_encode(bytes);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(text->size(), 20u);
  // A block of four 0xFF bytes is 4294967295, whose base 85 digits are 82, 23, 54, 12 and 0,
  // written as %nSc0. It is the largest value a block can hold.
  EXPECT_EQ(*text, "%nSc0%nSc0%nSc0%nSc0");
}

TEST(Z85, refuses_lengths_and_characters_outside_the_encoding) {
  EXPECT_EQ(z85_encode(std::vector<std::uint8_t>(3)).error().message, "Z85 input length must be a multiple of 4");
  EXPECT_EQ(z85_decode("abcd").error().message, "Z85 text length must be a multiple of 5");
  // The text has a valid length of 5, so the quote, which is not in the Z85 alphabet, is what gets
  // refused.
  EXPECT_EQ(z85_decode("abc\"e").error().message, "invalid Z85 character");
  // Every character is valid here, but five digits of 84 make 4437053124, which does not fit in 32
  // bits.
  EXPECT_EQ(z85_decode("#####").error().message, "Z85 block out of range");
}

TEST(SemVer, parses_every_part) {
  struct Case {
    const char* text;
    SemVer expected;
  };
  const Case cases[] = {
      {"0.1.0", {0, 1, 0, "", ""}},
      {"1.2.3-alpha.1", {1, 2, 3, "alpha.1", ""}},
      {"1.2.3+build.5", {1, 2, 3, "", "build.5"}},
      {"10.20.30-rc.1+sha.0abc", {10, 20, 30, "rc.1", "sha.0abc"}},
  };
  for (const auto& c : cases) {
    auto parsed = parse_semver(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error().message;
    EXPECT_EQ(*parsed, c.expected) << c.text;
    // Writing the parsed version out again must give the input text, so no part may be dropped or
    // normalized.
    EXPECT_EQ(parsed->to_string(), c.text);
  }
}

TEST(SemVer, refuses_malformed_versions) {
  struct Case {
    const char* text;
    const char* error;
  };
  // The error names the part at fault. A numeric pre-release identifier such as 01 may not start
  // with a zero, while the table above accepts 0abc in build metadata. The last row exceeds even
  // an unsigned 64-bit number.
  const Case cases[] = {
      {"1.2", "expected a version of the form major.minor.patch"},
      {"1.2.3.4", "expected a version of the form major.minor.patch"},
      {"01.2.3", "leading zero in major version number"},
      {"1.x.3", "invalid minor version number"},
      {"1.2.3-", "empty identifier in pre-release"},
      {"1.2.3-01", "leading zero in pre-release identifier"},
      {"1.2.3+a..b", "empty identifier in build metadata"},
      {"1.2.3-a_b", "invalid character in pre-release"},
      {"99999999999999999999.0.0", "major version number is too large"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_semver(c.text);
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed.error().message, c.error) << c.text;
  }
}

TEST(Json, parse_failures_say_where_the_text_went_wrong_and_keep_member_order) {
  // The reader's own exception text stays inside: the message says where, in words of its own.
  const std::pair<std::string_view, std::string_view> failures[] = {
      {"{\"a\":", "invalid JSON: the text ends early"},   {"", "invalid JSON: the text ends early"},
      {"{\"a\":1,}", "invalid JSON at line 1, column 8"}, {"[1,\n 2,\n x]", "invalid JSON at line 3, column 2"},
      {"@", "invalid JSON at line 1, column 1"},
  };
  for (const auto& [text, message] : failures) {
    auto bad = parse_json(text);
    ASSERT_FALSE(bad.ok()) << text;
    EXPECT_EQ(bad.error().message, message) << text;
  }

  auto good = parse_json(R"({"z":1,"a":2})");
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(to_json_text(*good), R"({"z":1,"a":2})");
  EXPECT_EQ(json_string_literal("tenquill://a?b=\"c\""), R"("tenquill://a?b=\"c\"")");

  // The reader alone stops at a NUL byte and would take what comes before it.
  for (std::string_view text :
       {std::string_view("{}\0junk", 7), std::string_view("[1,\0", 4), std::string_view("\"a\0b\"", 5)}) {
    auto refused = parse_json(text);
    ASSERT_FALSE(refused.ok()) << text.size();
    EXPECT_EQ(refused.error().message, "JSON text holds a NUL byte");
  }
}

TEST(Json, nesting_up_to_the_limit_is_read_and_deeper_is_refused) {
  // Wraps the inner text in the given number of levels, arrays at even levels and objects at odd
  // ones. Depth 3 around 1 gives [{"k":[1]}].
  auto nested = [](std::size_t depth, const std::string& inner) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += i % 2 == 0 ? "[" : "{\"k\":";
    text += inner;
    // Closes from the innermost level outwards with the same parity test. The condition compares
    // before it decrements, so the unsigned index stops correctly, also for a depth of 0.
    for (std::size_t i = depth; i-- > 0;) text += i % 2 == 0 ? "]" : "}";
    return text;
  };
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
  };
  // The third row is only 10 levels deep, yet its string holds 1000 opening brackets and an
  // escaped quote, so a depth count has to skip strings and their escapes to accept it.
  const Case cases[] = {
      {"arrays and objects at the limit", nested(kMaxJsonDepth, "1"), true},
      {"one level deeper", nested(kMaxJsonDepth + 1, "1"), false},
      {"brackets inside strings do not count", nested(10, "\"" + std::string(1000, '[') + "\\\"{\""), true},
      {"closing brackets inside strings do not count", nested(kMaxJsonDepth + 1, "\"]]]]\""), false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    auto parsed = parse_json(row.text);
    EXPECT_EQ(parsed.ok(), row.accepted);
    if (!row.accepted && !parsed.ok()) {
      EXPECT_EQ(parsed.error().message, "JSON nested deeper than 512 levels");
    }
  }
}

// The checking scanner must take exactly what the reader takes: text it passed is handed
// on to pages unread. Each text is tried alone and as the value of a member.
TEST(Json, the_scanner_takes_exactly_the_texts_the_reader_takes) {
  const std::string texts[] = {
      // taken
      "0", "-0", "12.5e-3", "1E+2", "18446744073709551616", "1e308", "-1.7976931348623157e308", "1e-400",
      "0.0000000000000000000000000000001e-300", std::string(300, '9'), "true", "null", "  [ 1 , {} , [] ]\n",
      R"("plain")", R"("\"\\\/\b\f\n\r\t")", R"("\u00e9\uD83D\uDE00\u0000")",
      "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"", "\"\xed\x9f\xbf\xef\xbf\xbf\xf4\x8f\xbf\xbf\"",
      R"({"a":{"b":[1,"x",null]},"a":2})",
      // refused
      "", " ", "01", "-", "1.", ".5", "+1", "1e", "1e+", "0x10", "1e309", "-2e400", std::string(400, '9'), "NaN",
      "Infinity", "tru", "nul", "[1,]", "[,1]", "{\"a\":1,}", "{\"a\" 1}", "{a:1}", "[1 2]", "\"unterminated",
      "\"tab\there\"", "\"\\x\"", "\"\\u12\"", "\"\\uD800\"", "\"\\uDC00\"", "\"\\uD800\\u0041\"", "\"\xc0\xaf\"",
      "\"\xe0\x80\xaf\"", "\"\xed\xa0\x80\"", "\"\xf4\x90\x80\x80\"", "\"\xf5\x80\x80\x80\"", "\"\x80\"", "\"\xc3\"",
      "\"\xe2\x82\"", "\xef\xbb\xbf{}", "[1]]", "{} {}", std::string("[\0]", 3)};
  for (const std::string& text : texts) {
    SCOPED_TRACE(testing::PrintToString(text));
    bool read = parse_json(text).ok();
    EXPECT_EQ(is_json_text(text), read);
    std::string member = "{\"k\":" + text + "}";
    EXPECT_EQ(scan_json_members(member).has_value(), parse_json(member).ok());
  }
  std::string deep = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
  EXPECT_TRUE(is_json_text(deep));
  EXPECT_FALSE(is_json_text("[" + deep + "]"));
  EXPECT_FALSE(scan_json_members("{\"k\":" + deep + "}").has_value());
}

TEST(Json, members_are_found_as_written_and_only_in_an_object) {
  auto members = scan_json_members(" {\"a\" : [1, {\"x\":\"}\"}] ,\"b\\n\":\"v\",\"a\":null }\t");
  ASSERT_TRUE(members.has_value());
  ASSERT_EQ(members->size(), 3u);
  EXPECT_EQ((*members)[0].key, "\"a\"");
  EXPECT_EQ((*members)[0].value, "[1, {\"x\":\"}\"}]");
  EXPECT_EQ((*members)[1].key, "\"b\\n\"");
  EXPECT_EQ((*members)[1].value, "\"v\"");
  EXPECT_EQ((*members)[2].value, "null");
  EXPECT_EQ(scan_json_members("{}")->size(), 0u);
  for (const char* text : {"[1]", "\"{}\"", "{\"a\":1} x", "{\"a\":}"}) {
    EXPECT_FALSE(scan_json_members(text).has_value()) << text;
  }
}

TEST(WorkerPool, runs_every_task_posted_from_many_threads_and_drains_on_shutdown) {
  std::atomic<int> ran{0};
  {
    WorkerPool pool(4);
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t) {
      posters.emplace_back([&] {
        // Four threads post 250 tasks each, which is the total of 1000 expected below. A failed
        // assertion in the lambda leaves only that thread's function.
        for (int i = 0; i < 250; ++i) ASSERT_TRUE(pool.post([&] { ran.fetch_add(1); }));
      });
    }
    // The posters must finish before the shutdown, because a post that came after it would be
    // refused and fail their assertion.
    for (auto& poster : posters) poster.join();
    pool.shutdown();
    // A pool that has been shut down reports the refusal through the return value instead of
    // dropping the task silently.
    EXPECT_FALSE(pool.post([] {}));
  }
  EXPECT_EQ(ran.load(), 1000);
}

TEST(WorkerPool, a_task_may_shut_down_or_destroy_its_own_pool_and_the_queue_still_drains) {
  for (bool destroy : {false, true}) {
    // Shared, because the task's own worker is let go and may still be returning.
    struct Shared {
      // Two workers are needed: one is busy with the task that ends the pool, the other is left to
      // run the queue.
      std::unique_ptr<WorkerPool> pool = std::make_unique<WorkerPool>(2);
      std::atomic<int> ran{0};
      // Holds the first task back until the 50 others are queued. Without it the pool could shut
      // down early and refuse some of those posts.
      std::latch queued{1};
      std::latch done{1};
    };
    auto shared = std::make_shared<Shared>();
    ASSERT_TRUE(shared->pool->post([shared, destroy] {
      shared->queued.wait();
      if (destroy) {
        shared->pool.reset();
      } else {
        shared->pool->shutdown();
      }
      // Counted down only after the shutdown or destruction has returned, so the test reads the
      // result once the queue has drained.
      shared->done.count_down();
    }));
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(shared->pool->post([shared] { shared->ran.fetch_add(1); }));
    shared->queued.count_down();
    shared->done.wait();
    // Shutting down joined the other worker, which ran every queued task first.
    EXPECT_EQ(shared->ran.load(), 50) << (destroy ? "destroyed" : "shut down");
    // In the other case the pointer is null and there is no pool left to post to.
    if (!destroy) {
      EXPECT_FALSE(shared->pool->post([] {}));
    }
  }
}

TEST(WorkerPool, a_long_running_task_does_not_starve_the_pool) {
  WorkerPool pool(1);
  // The long task outlives this test's frame, so what it waits on is shared.
  auto release = std::make_shared<std::latch>(1);
  auto started = std::make_shared<std::latch>(1);
  pool.spawn_long_running([release, started] {
    started->count_down();
    release->wait();
  });
  // Makes sure the long task is really running before the short one is posted; otherwise the short
  // one could simply have come first.
  started->wait();
  std::latch done(1);
  ASSERT_TRUE(pool.post([&] { done.count_down(); }));
  done.wait();  // would hang if the long task held the only worker
  release->count_down();
}

namespace {

// The second argument picks the outcome: null returns a + 1, an empty string throws an int, and
// other text throws a std::runtime_error with that text.
int add_or_throw(int a, const char* what) {
  if (what == nullptr) return a + 1;
  if (what[0] == '\0') throw 5;
  throw std::runtime_error(what);
}

}  // namespace

TEST(EntryGuard, an_entry_from_c_passes_its_arguments_and_result_through) {
  // The entry's name and the function are template arguments, so the result is a plain function
  // pointer that carries no state.
  int (*entry)(int, const char*) = c_entry<"test entry", &add_or_throw>;
  EXPECT_EQ(entry(41, nullptr), 42);
}

TEST(EntryGuard, an_exception_at_an_entry_is_logged_with_the_entrys_name_and_aborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  int (*entry)(int, const char*) = c_entry<"test entry", &add_or_throw>;
  EXPECT_DEATH(entry(1, "the window vanished"),
               "\\[tenquill error\\] uncaught exception in test entry: the window vanished");
  EXPECT_DEATH(entry(1, ""), "uncaught exception in test entry: an exception that is not a std::exception");
  EXPECT_DEATH(
      {
        WorkerPool pool(1);
        (void)pool.post([] { throw std::logic_error("a command failed"); });
        pool.shutdown();
      },
      "uncaught exception in worker pool task: a command failed");
}

TEST(ProcessInfo, reads_this_processs_arguments) {
  auto arguments = process_arguments();
  ASSERT_FALSE(arguments.empty());
  // The first argument is the program's own path, so this test depends on the name of the test
  // executable.
  EXPECT_NE(arguments.front().find("tenquill_unit_support"), std::string::npos);
}

TEST(ProcessInfo, a_launch_argument_is_text_without_control_characters) {
  struct Case {
    const char* name;
    std::string argument;
    bool acceptable;
  };
  const std::vector<Case> cases = {
      {"a link with a query", "tenquill://auth/callback?code=a b&state=\xc3\xa9", true},
      {"empty", "", true},
      {"the last code points before and after the C1 block", "\x7e\xc2\xa0\xef\xbf\xbd\xf0\x9f\x94\x91", true},
      {"not UTF-8", "tenquill://x\xff", false},
      {"a truncated sequence", "tenquill://x\xc3", false},
      {"a line feed", "tenquill://x\ny", false},
      {"a tab", "\ttenquill://x", false},
      {"a record separator, as a forged field would start",
       "\x1e"
       "activation-token=t",
       false},
      {"DEL", "tenquill://x\x7f", false},
      {"U+0080, the first C1 control", "tenquill://\xc2\x80", false},
      {"U+009F, the last C1 control", "tenquill://\xc2\x9f", false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(is_acceptable_launch_argument(row.argument), row.acceptable);
  }
}

TEST(Utf8, validates_and_repairs_like_the_standard_decoder) {
  EXPECT_TRUE(is_valid_utf8("tenquill – ü"));
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));                        // overlong
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));                    // surrogate
  EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));                // past U+10FFFF
  EXPECT_FALSE(is_valid_utf8("\xE2\x82"));                        // truncated
  EXPECT_EQ(utf8_lossy("a\xE2\x82z"), "a\xEF\xBF\xBDz");          // one maximal subpart, one replacement
  EXPECT_EQ(utf8_lossy("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // two invalid bytes, two replacements
  EXPECT_EQ(utf8_lossy("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");  // valid text is kept
}

// Null and unknown words fall back to the error level, so a mistyped setting does not turn on
// debug entries.
TEST(Log, only_debug_turns_on_debug_entries) {
  EXPECT_EQ(parse_log_level("debug"), LogLevel::debug);
  EXPECT_EQ(parse_log_level("error"), LogLevel::error);
  EXPECT_EQ(parse_log_level(nullptr), LogLevel::error);
  EXPECT_EQ(parse_log_level("verbose"), LogLevel::error);
}
