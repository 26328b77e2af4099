#include <gtest/gtest.h>

#include "support/glob.hpp"

using tenquill::support::GlobPattern;

namespace {

struct GlobCase {
  const char* name;
  const char* pattern;
  const char* text;
  bool matches;
};

// In "a*b*c" against "axxbyybzzc" the stars take "xx" and "yybzz", so the second one has to run
// past a "b" to reach the end. "a*bc" fails on "abcbd" because "bc" must close the text.
// Characters are counted, not bytes: the two bytes of an accented letter satisfy one question
// mark, and a stray 0xFF counts as one character. When adding rows, keep hex digits from following
// a \x escape directly, since the compiler would read them as part of it.
const GlobCase kGlobCases[] = {
    {"star_crosses_slashes", "https://*", "https://app.tenquill.app/a/b?c=d#e", true},
    {"star_matches_the_empty_run", "https://*", "https://", true},
    {"scheme_in_other_case_does_not_match", "https://*", "HTTPS://app.tenquill.app/", false},
    {"prefix_alone_is_not_enough", "https://*", "https:/", false},
    {"other_scheme_does_not_match", "https://*", "http://app.tenquill.app/", false},
    {"mailto_any_address", "mailto:*", "mailto:someone@example.com", true},
    {"star_in_the_middle_matches_empty", "a*b", "ab", true},
    {"star_in_the_middle_backtracks", "a*b*c", "axxbyybzzc", true},
    {"star_must_leave_the_tail", "a*bc", "abcbd", false},
    {"many_stars_collapse", "***", "", true},
    {"empty_pattern_matches_only_empty_text", "", "", true},
    {"empty_pattern_refuses_text", "", "x", false},
    {"question_mark_is_one_character", "ma?n", "main", true},
    {"question_mark_is_not_zero_characters", "ma?n", "man", false},
    {"question_mark_takes_one_multibyte_character", "caf?", "caf\xC3\xA9", true},
    {"question_mark_matches_a_slash", "a?b", "a/b", true},
    {"class_with_range", "v[0-9]", "v7", true},
    {"class_with_range_refuses_outside", "v[0-9]", "va", false},
    {"class_negated_with_bang", "[!a-c]x", "dx", true},
    {"class_negated_with_bang_refuses_member", "[!a-c]x", "bx", false},
    {"class_negated_with_caret", "[^a-c]x", "bx", false},
    {"class_bracket_first_is_member", "[]a]", "]", true},
    {"class_negated_bracket_first_is_member", "[!]]", "]", false},
    {"class_dash_last_is_member", "[a-]", "-", true},
    {"class_escaped_bracket", "[\\]]", "]", true},
    {"class_is_case_sensitive", "[a-z]", "Q", false},
    {"class_of_multibyte_characters", "[\xC3\xA0-\xC3\xBF]", "\xC3\xA9", true},
    {"escaped_star_is_literal", "a\\*", "a*", true},
    {"escaped_star_refuses_other_text", "a\\*", "ab", false},
    {"escaped_question_mark_is_literal", "\\?", "x", false},
    {"leading_dot_has_no_special_meaning", "*rc", ".bashrc", true},
    {"label_pattern_matches_exactly", "main", "main", true},
    {"label_pattern_refuses_prefix", "main", "main-2", false},
    {"invalid_byte_matches_itself", "a\xFF", "a\xFF", true},
    {"invalid_byte_is_one_character", "a?", "a\xFF", true},
};

TEST(GlobPattern, matches_the_whole_text_for_each_case) {
  for (const auto& c : kGlobCases) {
    auto glob = GlobPattern::compile(c.pattern);
    ASSERT_TRUE(glob.ok()) << c.name << ": " << glob.error().message;
    EXPECT_EQ(glob->matches(c.text), c.matches) << c.name;
    // The compiled pattern still gives back the text it was made from, escapes included.
    EXPECT_EQ(glob->source(), c.pattern) << c.name;
  }
}

TEST(GlobPattern, refuses_malformed_patterns_with_their_reason) {
  struct Case {
    const char* pattern;
    const char* message;
  };
  const Case cases[] = {
      {"[abc", "unterminated character class in glob pattern"}, {"[]", "unterminated character class in glob pattern"},
      {"[!", "unterminated character class in glob pattern"},   {"[z-a]", "invalid character range in glob pattern"},
      {"abc\\", "trailing backslash in glob pattern"},          {"[a\\", "trailing backslash in glob pattern"},
  };
  for (const auto& c : cases) {
    auto glob = GlobPattern::compile(c.pattern);
    ASSERT_FALSE(glob.ok()) << c.pattern;
    EXPECT_EQ(glob.error().message, c.message) << c.pattern;
  }
}

TEST(GlobPattern, long_texts_with_many_stars_finish) {
  // A naive backtracking matcher is exponential here; this one is not.
  auto glob = GlobPattern::compile("*a*a*a*a*a*a*a*a*b");
  ASSERT_TRUE(glob.ok());
  // Eight letters have to be placed among 5000 before the missing "b" shows that none of the
  // placements works. Trying each placement would not end in reasonable time, so a slow matcher
  // shows here as a test that hangs.
  EXPECT_FALSE(glob->matches(std::string(5000, 'a')));
  EXPECT_TRUE(glob->matches(std::string(5000, 'a') + "b"));
}

}  // namespace
