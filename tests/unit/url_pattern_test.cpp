#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "support/json.hpp"
#include "support/url_pattern.hpp"

using namespace tenquill::support;

namespace {

// The data holds strings with lone surrogates ("\uD83D \uDEB2"). Script strings reach the
// interface as scalar values, with each lone surrogate read as U+FFFD; the escapes are
// rewritten so, since the JSON reader refuses them.
std::string replace_lone_surrogates(const std::string& text) {
  auto escape_at = [&](std::size_t pos) -> long {
    if (pos + 6 > text.size() || text[pos] != '\\' || text[pos + 1] != 'u') return -1;
    return std::stol(text.substr(pos + 2, 4), nullptr, 16);
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    const long unit = escape_at(i);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const long low = escape_at(i + 6);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        out += text.substr(i, 12);
        // The pair is 12 characters long; 11 are skipped here and the loop adds the last one.
        i += 11;
      } else {
        out += "\\uFFFD";
        // Moves past this escape alone, so whatever follows is still examined on its own.
        i += 5;
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out += "\\uFFFD";
      i += 5;
    } else {
      out += text.substr(i, 2);
      ++i;
    }
  }
  return out;
}

Json load_vectors(const std::string& name) {
  std::ifstream file(std::string(TENQUILL_TEST_DATA_DIR) + "/wpt/" + name, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  auto parsed = parse_json(replace_lone_surrogates(text.str()));
  // The function returns a value, so a fatal assertion cannot be used here. After a failure the
  // empty array goes back, and the caller's size check stops the test.
  EXPECT_TRUE(parsed.ok()) << name;
  return parsed.ok() ? *parsed : Json::array();
}

// The loops in check_entry follow this order, so when several components differ, the first one
// listed here is reported.
const char* const kComponentNames[] = {"protocol", "username", "password", "hostname",
                                       "port",     "pathname", "search",   "hash"};

// Maps a member name of the JSON data to the field of the given init. The pointer refers into that
// init and is valid only as long as it; an unknown name gives null.
std::optional<std::string>* init_field(UrlPatternInit& init, const std::string& name) {
  if (name == "protocol") return &init.protocol;
  if (name == "username") return &init.username;
  if (name == "password") return &init.password;
  if (name == "hostname") return &init.hostname;
  if (name == "port") return &init.port;
  if (name == "pathname") return &init.pathname;
  if (name == "search") return &init.search;
  if (name == "hash") return &init.hash;
  if (name == "baseURL") return &init.base_url;
  return nullptr;
}

// An init from a JSON object; members the init does not have are ignored, as a script
// dictionary ignores them.
bool init_from_json(const Json& object, UrlPatternInit& init) {
  for (const auto& [key, value] : object.items()) {
    auto* target = init_field(init, key);
    if (target == nullptr) continue;
    // A known member that is not a string makes the whole conversion fail. Members already copied
    // stay set, so the init must not be used after a false result.
    if (!value.is_string()) return false;
    *target = value.get<std::string>();
  }
  return true;
}

// Any name outside the first seven yields the hash, so callers have to pass a name from
// kComponentNames.
const std::string& pattern_component(const UrlPattern& pattern, const std::string& name) {
  if (name == "protocol") return pattern.protocol();
  if (name == "username") return pattern.username();
  if (name == "password") return pattern.password();
  if (name == "hostname") return pattern.hostname();
  if (name == "port") return pattern.port();
  if (name == "pathname") return pattern.pathname();
  if (name == "search") return pattern.search();
  return pattern.hash();
}

// The counterpart of pattern_component for a match result. It returns a reference into the result,
// which must outlive the use, and also falls back to the hash.
const UrlPatternComponentResult& result_component(const UrlPatternResult& result, const std::string& name) {
  if (name == "protocol") return result.protocol;
  if (name == "username") return result.username;
  if (name == "password") return result.password;
  if (name == "hostname") return result.hostname;
  if (name == "port") return result.port;
  if (name == "pathname") return result.pathname;
  if (name == "search") return result.search;
  return result.hash;
}

// Calls of the script interface that this interface cannot express: it takes no
// separate base URL next to an init, and no options before a base URL.
const char* inexpressible(const Json& entry) {
  const Json& pattern = entry["pattern"];
  // A non-null return is the reason to skip the entry, and the skipped entries are counted by the
  // conformance test.
  if (pattern.size() >= 2 && pattern[0].is_object() && pattern[1].is_string()) return "init pattern with a base URL";
  if (pattern.size() == 3 && pattern[1].is_object()) return "options before the base URL";
  // Entries may have no inputs, in which case an empty list stands in.
  const Json& inputs = entry.value("inputs", Json::array());
  if (inputs.size() == 2 && inputs[0].is_object()) return "init input with a base URL";
  return nullptr;
}

// Whether the entry's pattern is built from fixed text, wildcards and named groups only.
bool is_basic(const Json& entry) {
  // Finds a named group or a wildcard with a modifier behind it, such as :id? or **. It is static
  // so that the expression is compiled once, not per entry.
  static const std::regex kModifier(R"(([:][A-Za-z_$][A-Za-z0-9_$]*|\*)[?+*])");
  std::vector<std::string> texts;
  const Json& pattern = entry["pattern"];
  if (!pattern.empty() && pattern[0].is_string()) texts.push_back(pattern[0].get<std::string>());
  if (!pattern.empty() && pattern[0].is_object()) {
    for (const auto& [key, value] : pattern[0].items()) {
      // The base URL is a plain URL and not a pattern, so its characters say nothing about the
      // kind of entry.
      if (key == "baseURL" || !value.is_string()) continue;
      std::string text = value.get<std::string>();
      // In a single component a question mark is no query separator, so it rules the entry out. In
      // a constructor string it may start the query, so there just the form after a group or
      // wildcard is looked for.
      if (text.find('?') != std::string::npos) return false;
      texts.push_back(text);
    }
  }
  for (const std::string& text : texts) {
    // These characters rule an entry out wherever they stand, even as literal text, so the sorting
    // errs towards the other kind.
    if (text.find_first_of("(){}+\\") != std::string::npos) return false;
    if (std::regex_search(text, kModifier)) return false;
  }
  return true;
}

// Builds the pattern an entry describes; false when the entry expects an error and one came.
std::string check_entry(const Json& entry) {
  const Json& args = entry["pattern"];
  UrlPatternOptions options;
  std::optional<std::string> base;
  const Json* first = args.empty() ? nullptr : &args[0];
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i].is_object()) options.ignore_case = args[i].value("ignoreCase", false);
    if (args[i].is_string()) base = args[i].get<std::string>();
  }
  Result<UrlPattern> pattern = Error{"not built"};
  if (first == nullptr) {
    pattern = UrlPattern::create(UrlPatternInit{}, options);
  } else if (first->is_string()) {
    pattern = UrlPattern::create(first->get<std::string>(),
                                 base ? std::optional<std::string_view>(*base) : std::nullopt, options);
  } else {
    UrlPatternInit init;
    if (!init_from_json(*first, init)) {
      pattern = Error{"unknown member"};
    } else {
      pattern = UrlPattern::create(init, options);
    }
  }
  if (entry.contains("expected_obj") && entry["expected_obj"] == "error") {
    return pattern ? "built a pattern where an error is expected" : "";
  }
  if (!pattern) return "failed to build: " + pattern.error().message;

  const Json empty_list = Json::array();
  const Json& exactly_empty =
      entry.contains("exactly_empty_components") ? entry["exactly_empty_components"] : empty_list;
  auto is_exactly_empty = [&](const std::string& name) {
    return std::find(exactly_empty.begin(), exactly_empty.end(), name) != exactly_empty.end();
  };
  const bool base_in_init = first != nullptr && first->is_object() && first->contains("baseURL");
  for (const std::string name : kComponentNames) {
    std::optional<std::string> expected;
    if (entry.contains("expected_obj") && entry["expected_obj"].contains(name)) {
      expected = entry["expected_obj"][name].get<std::string>();
    } else if (is_exactly_empty(name)) {
      expected = "";
    } else if (first != nullptr && first->is_object() && first->contains(name) && (*first)[name].is_string() &&
               !entry.contains("expected_obj")) {
      expected = (*first)[name].get<std::string>();
    } else if (!base_in_init && !entry.contains("expected_obj") && (first == nullptr || first->is_object())) {
      expected = "*";
    }
    if (expected && pattern_component(*pattern, name) != *expected) {
      return std::string("pattern ") + name + " is \"" + pattern_component(*pattern, name) + "\", expected \"" +
             *expected + "\"";
    }
  }

  if (!entry.contains("inputs") || !entry.contains("expected_match")) return "";
  const Json& inputs = entry["inputs"];
  const Json& expected_match = entry["expected_match"];
  std::optional<UrlPatternResult> result;
  bool tested = false;
  if (inputs.empty()) {
    result = pattern->exec(UrlPatternInit{});
    tested = pattern->test(UrlPatternInit{});
  } else if (inputs[0].is_string()) {
    std::optional<std::string> input_base;
    if (inputs.size() > 1) input_base = inputs[1].get<std::string>();
    const auto base_view = input_base ? std::optional<std::string_view>(*input_base) : std::nullopt;
    result = pattern->exec(inputs[0].get<std::string>(), base_view);
    tested = pattern->test(inputs[0].get<std::string>(), base_view);
    // The matcher of plain components and the regular expressions agree.
    auto url =
        base_view ? Url::parse(inputs[0].get<std::string>(), *base_view) : Url::parse(inputs[0].get<std::string>());
    if (url && pattern->exec_with_regex_for_testing(*url) != result) return "the two matchers disagree";
  } else {
    UrlPatternInit input;
    if (!init_from_json(inputs[0], input)) return "input with an unknown member";
    result = pattern->exec(input);
    tested = pattern->test(input);
  }
  if (tested != result.has_value()) return "test and exec disagree";
  if (expected_match.is_null()) return result ? "matched where no match is expected" : "";
  if (!result) return "did not match";
  for (const std::string name : kComponentNames) {
    const auto& actual = result_component(*result, name);
    Json expected = expected_match.contains(name) ? expected_match[name] : Json::object();
    if (!expected_match.contains(name)) {
      expected["input"] = "";
      expected["groups"] = Json::object();
      if (!is_exactly_empty(name)) expected["groups"]["0"] = "";
    }
    if (actual.input != expected["input"].get<std::string>()) {
      return name + " input is \"" + actual.input + "\", expected \"" + expected["input"].get<std::string>() + "\"";
    }
    Json groups = Json::object();
    for (const auto& [group, value] : actual.groups) groups[group] = value ? Json(*value) : Json(nullptr);
    if (groups != expected["groups"]) {
      return name + " groups are " + groups.dump() + ", expected " + expected["groups"].dump();
    }
  }
  return "";
}

// Entries this implementation is known to fail, by index, with the reason.
const std::map<std::size_t, const char*> kExpectedFailures = {
    {327,
     "\"*{}**?\": std::regex lets the optional group (.*)? take an empty iteration, so group 1 is \"\"; "
     "ECMAScript rejects empty iterations and leaves it undefined"},
    {350, "\"[[a-z]--a]\": class subtraction of the \"v\" flag, which std::regex's ECMAScript grammar lacks"},
    {351, "\"[\\d&&[0-1]]\": class intersection of the \"v\" flag, which std::regex's ECMAScript grammar lacks"},
};

TEST(UrlPatternConformance, entries_of_the_url_pattern_test_data) {
  const Json entries = load_vectors("urlpatterntestdata.json");
  // Without this check an unreadable data file would leave the loop with nothing to do.
  ASSERT_GT(entries.size(), 0u);
  std::size_t basic = 0, basic_passed = 0, other = 0, other_passed = 0, skipped = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Json& entry = entries[i];
    // Skipped entries still use up an index, so the keys of the failure table are positions in the
    // whole file.
    if (const char* reason = inexpressible(entry); reason != nullptr) {
      // These calls are refused by the script interface and cannot be written against this one.
      std::printf("URL Pattern entry %zu not expressible: %s\n", i, reason);
      ++skipped;
      continue;
    }
    const std::string mismatch = check_entry(entry);
    const bool entry_is_basic = is_basic(entry);
    (entry_is_basic ? basic : other) += 1;
    if (mismatch.empty()) (entry_is_basic ? basic_passed : other_passed) += 1;
    const auto expected_failure = kExpectedFailures.find(i);
    if (expected_failure != kExpectedFailures.end()) {
      // The failure table cannot excuse a basic entry, and an entry in it that starts to pass also
      // fails the test, so outdated rows do not linger.
      EXPECT_FALSE(entry_is_basic) << "entry " << i << " is basic and must pass";
      EXPECT_NE(mismatch, "") << "entry " << i << " is marked as failing (" << expected_failure->second
                              << ") but passes";
    } else {
      EXPECT_EQ(mismatch, "") << "entry " << i << ": " << entry["pattern"].dump() << " "
                              << entry.value("inputs", Json::array()).dump();
    }
  }
  // Puts the counts into the test report, where they can be read without the console output.
  RecordProperty("basic_entries", std::to_string(basic_passed) + "/" + std::to_string(basic));
  RecordProperty("other_entries", std::to_string(other_passed) + "/" + std::to_string(other));
  std::printf("URL Pattern data: basic %zu/%zu passed, others %zu/%zu passed, %zu not expressible\n", basic_passed,
              basic, other_passed, other, skipped);
  EXPECT_EQ(basic_passed, basic);
  // What runs is pinned, as the URL data's row count is: a change in the data or in how
  // its entries are sorted shows here instead of shrinking the run unnoticed.
  EXPECT_EQ(basic, 174u);
  // 174 basic, 176 other and 3 skipped entries add up to 353, the number of entries in the data.
  EXPECT_EQ(other, 176u);
  EXPECT_EQ(skipped, 3u);
}

}  // namespace

namespace {

TEST(UrlPatternConstructorString, names_the_components_of_an_origin) {
  auto init = parse_url_pattern_constructor_string("https://app.tenquill.app");
  ASSERT_TRUE(init.ok()) << init.error().message;
  UrlPatternInit expected;
  expected.protocol = "https";
  expected.hostname = "app.tenquill.app";
  // The port is set to an empty string, which differs from leaving it unset: it stands for the
  // scheme's default port. The members after it stay unset.
  expected.port = "";
  EXPECT_EQ(*init, expected);

  auto relative = parse_url_pattern_constructor_string("/a/:id/x?y=1#top", "https://h.example");
  ASSERT_TRUE(relative.ok());
  EXPECT_EQ(relative->pathname, "/a/:id/x");
  EXPECT_EQ(relative->search, "y=1");
  EXPECT_EQ(relative->hash, "top");
  // A relative string names no protocol of its own; the base URL is carried along as given and is
  // not split into components here.
  EXPECT_EQ(relative->protocol, std::nullopt);
  EXPECT_EQ(relative->base_url, "https://h.example");

  // Right after a group "?" is its modifier, not the start of the query.
  auto modifier = parse_url_pattern_constructor_string("https://h.example/:id?x=1");
  ASSERT_TRUE(modifier.ok());
  EXPECT_EQ(modifier->pathname, "/:id?x=1");
  EXPECT_EQ(modifier->search, std::nullopt);
}

// The remote-capability form: an origin pattern whose path, query and fragment are "*".
UrlPattern origin_pattern(const char* origin) {
  auto init = parse_url_pattern_constructor_string(origin);
  EXPECT_TRUE(init.ok());
  // An origin leaves these three unset after parsing, so they are filled in by hand before the
  // pattern is built.
  init->pathname = "*";
  init->search = "*";
  init->hash = "*";
  auto pattern = UrlPattern::create(*init);
  EXPECT_TRUE(pattern.ok()) << pattern.error().message;
  // Moves the pattern out of the result instead of copying it. A failed build is only recorded
  // above, not stopped.
  return std::move(pattern).value();
}

TEST(UrlPattern, an_origin_pattern_matches_exactly_its_origin) {
  const UrlPattern pattern = origin_pattern("https://app.tenquill.app");
  struct Case {
    const char* url;
    bool matches;
  };
  // URLs are normalized before the comparison: upper case in scheme and host is lowered, and 443
  // is the default port of https, so it counts as no port. Port 8443, another scheme, and a host
  // with labels added in front or behind do not match.
  const Case cases[] = {
      {"https://app.tenquill.app/", true},
      {"https://app.tenquill.app/deep/path?q=1#frag", true},
      {"HTTPS://APP.Tenquill.app:443/x", true},
      {"https://app.tenquill.app:8443/", false},
      {"http://app.tenquill.app/", false},
      {"https://evil.app.tenquill.app/", false},
      {"https://app.tenquill.app.evil.example/", false},
      {"https://user@app.tenquill.app/", true},  // credentials are not part of an origin

      {"wss://app.tenquill.app/", false},
  };
  for (const auto& c : cases) {
    auto url = Url::parse(c.url);
    ASSERT_TRUE(url.ok()) << c.url;
    EXPECT_EQ(pattern.test(*url), c.matches) << c.url;
    // The same URL as text has to give the same answer as the parsed one.
    EXPECT_EQ(pattern.test(c.url), c.matches) << c.url;
  }
  // Text that does not parse as a URL is a plain non-match, not an error.
  EXPECT_FALSE(pattern.test("not a url"));
}

TEST(UrlPattern, exec_reports_inputs_and_named_groups) {
  auto pattern = UrlPattern::create("https://:tenant.example.com/users/:id{/:tab}?/*");
  ASSERT_TRUE(pattern.ok()) << pattern.error().message;
  EXPECT_EQ(pattern->hostname(), ":tenant.example.com");
  // The braces around /:tab are dropped in the normalized text, because the slash before a path
  // group already belongs to that group.
  EXPECT_EQ(pattern->pathname(), "/users/:id/:tab?/*");
  auto result = pattern->exec("https://acme.example.com/users/42/files/a/b");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->hostname.input, "acme.example.com");
  using Groups = std::vector<std::pair<std::string, std::optional<std::string>>>;
  // The groups are compared as a list of pairs, so their order counts as well as their values.
  EXPECT_EQ(result->hostname.groups, (Groups{{"tenant", "acme"}}));
  EXPECT_EQ(result->pathname.groups, (Groups{{"id", "42"}, {"tab", "files"}, {"0", "a/b"}}));
  auto without_tab = pattern->exec("https://acme.example.com/users/42/x");
  ASSERT_TRUE(without_tab.has_value());
  EXPECT_EQ(without_tab->pathname.groups, (Groups{{"id", "42"}, {"tab", std::nullopt}, {"0", "x"}}));
}

TEST(UrlPattern, refuses_malformed_patterns_with_their_reason) {
  struct Case {
    const char* pattern;
    const char* message;
  };
  const Case cases[] = {
      {"https://h/:id/:id", "Invalid pattern: the group name \"id\" is used twice"},
      {"https://h/(a", "Invalid pattern: a regular expression group is not closed"},
      {"https://h/{a", "Invalid pattern: a \"{\" is not closed"},
      {"https://h/()", "Invalid pattern: a regular expression group is empty"},
      {"https://h/(\\m)", "Invalid pattern: the regular expression escape \\m is not allowed"},
      // Found by fuzzing: std::regex's own parser overflows on long backreference numbers.
      {"https://h/(a)(\\88888888888888888888888)",
       "Invalid pattern: a regular expression refers to a group that does not exist"},
      {"https://h/(a)(\\3)", "Invalid pattern: a regular expression refers to a group that does not exist"},
      // Also found by fuzzing: its parser overflows on counts of many digits.
      {"https://h/(a{8300000000000000000000,1})",
       "Invalid pattern: a regular expression repeats more than 100000 times"},
      {"https://h/(a{1,100001})", "Invalid pattern: a regular expression repeats more than 100000 times"},
      {"/relative", "Invalid pattern: a relative constructor string needs a base URL"},
      {"https://h:99999/", "Invalid port \"99999\""},
  };
  for (const auto& c : cases) {
    auto pattern = UrlPattern::create(c.pattern);
    ASSERT_FALSE(pattern.ok()) << c.pattern;
    EXPECT_EQ(pattern.error().message, c.message) << c.pattern;
  }
}

TEST(UrlPattern, counted_repetitions_compile_and_match) {
  auto pattern = UrlPattern::create("https://h/(a{2,3})/(b{1000})");
  ASSERT_TRUE(pattern.ok()) << pattern.error().message;
  // The second group is satisfied in all three URLs, so the first one decides: three letters lie
  // within 2 to 3, while four and one do not.
  const std::string b_run(1000, 'b');
  EXPECT_TRUE(pattern->test("https://h/aaa/" + b_run));
  EXPECT_FALSE(pattern->test("https://h/aaaa/" + b_run));
  EXPECT_FALSE(pattern->test("https://h/a/" + b_run));
}

TEST(UrlPattern, long_components_match_without_exhausting_the_stack) {
  const UrlPattern pattern = origin_pattern("https://app.tenquill.app");
  const std::string long_path = "https://app.tenquill.app/" + std::string(200000, 'a');
  EXPECT_TRUE(pattern.test(long_path));
  // Components with a regular-expression group go to std::regex only up to 2048 bytes;
  // a longer one does not match, which fails closed.
  auto with_regexp = UrlPattern::create("https://app.tenquill.app/(a+)");
  ASSERT_TRUE(with_regexp.ok());
  // With its leading slash this path has 2001 bytes and stays below the limit, while the long path
  // has 200001.
  EXPECT_TRUE(with_regexp->test("https://app.tenquill.app/" + std::string(2000, 'a')));
  EXPECT_FALSE(with_regexp->test(long_path));
}

TEST(UrlPattern, one_compiled_pattern_serves_many_threads) {
  const UrlPattern pattern = origin_pattern("https://app.tenquill.app");
  auto inside = Url::parse("https://app.tenquill.app/a?b#c");
  auto outside = Url::parse("https://other.example/a");
  // The threads dereference both URLs without a check of their own, so they must have parsed
  // before the threads start.
  ASSERT_TRUE(inside.ok() && outside.ok());
  // The threads only count wrong answers here, and the total is checked once they have been
  // joined.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The lambda captures by reference, which holds because the threads are joined before the
    // pattern and the URLs go out of scope.
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        if (!pattern.test(*inside) || pattern.test(*outside)) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(UrlPattern, ignore_case_applies_to_path_query_and_fragment) {
  // The single member set here is the option to ignore case. The host is in lower case on both
  // sides, so the difference lies in the path, query and fragment.
  auto pattern = UrlPattern::create("https://h.example/Foo?Bar#Baz", std::nullopt, UrlPatternOptions{true});
  ASSERT_TRUE(pattern.ok());
  EXPECT_TRUE(pattern->test("https://h.example/foo?bar#baz"));
  auto sensitive = UrlPattern::create("https://h.example/Foo?Bar#Baz");
  ASSERT_TRUE(sensitive.ok());
  EXPECT_FALSE(sensitive->test("https://h.example/foo?bar#baz"));
}

}  // namespace

namespace {

TEST(UrlPattern, normalized_pattern_strings_compile_to_themselves) {
  // Found by fuzzing: text that canonicalizes to nothing between two wildcards once
  // produced a pattern string that no longer parsed.
  const char* const patterns[] = {"/*\n*+", "/*\n**", "*{}**?", "/:id/:tab?/*", "/(\\d+):x", "/{:a}b", "/:a\\b"};
  for (const char* text : patterns) {
    UrlPatternInit init;
    init.pathname = text;
    auto pattern = UrlPattern::create(init);
    ASSERT_TRUE(pattern.ok()) << text << ": " << pattern.error().message;
    UrlPatternInit again;
    again.pathname = pattern->pathname();
    // Feeds the normalized text back in. It has to parse and come out unchanged, so a pattern can
    // be stored in its normalized form and built again.
    auto rebuilt = UrlPattern::create(again);
    ASSERT_TRUE(rebuilt.ok()) << text << " normalized to " << pattern->pathname();
    EXPECT_EQ(rebuilt->pathname(), pattern->pathname()) << text;
  }
}

}  // namespace
