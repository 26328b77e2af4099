// The page's console as a developer build prints it: the relay's posts become one
// bounded, printable line each; anything else is dropped.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/page_console.hpp"

using tenquill::platform::kMaxConsolePost;
using tenquill::platform::kMaxConsoleText;
using tenquill::platform::page_console_line;

TEST(PageConsole, posts_become_one_line_with_their_source_and_line) {
  struct Case {
    const char* name;
    std::string posted;
    std::optional<std::string> line;
  };
  const Case cases[] = {
      {"a console call",
       R"({"kind":"console","level":"warn","text":"slow","source":"https://a.example/app.js","line":12,"column":5})",
       "[page console.warn] slow (https://a.example/app.js:12:5)"},
      {"an uncaught error without a column",
       R"({"kind":"error","text":"Error: boom","source":"https://a.example/x.js","line":3})",
       "[page uncaught error] Error: boom (https://a.example/x.js:3)"},
      {"a rejection with no location", R"({"kind":"rejection","text":"42"})",
       "[page unhandled rejection] 42 (unknown location)"},
      {"an empty source", R"({"kind":"error","text":"e","source":"","line":0,"column":0})",
       "[page uncaught error] e (unknown location)"},
      {"a negative line", R"({"kind":"error","text":"e","source":"s","line":-1})",
       "[page uncaught error] e (unknown location)"},
      {"line breaks and escapes stay inside the line",
       "{\"kind\":\"console\",\"level\":\"log\",\"text\":\"a\\nb\\u001b[2Jc\\td\"}",
       "[page console.log] a\\nb\\x1b[2Jc\td (unknown location)"},
      {"an unknown level", R"({"kind":"console","level":"trace","text":"t"})", std::nullopt},
      {"an unknown kind", R"({"kind":"print","text":"t"})", std::nullopt},
      {"no text", R"({"kind":"error","source":"s","line":1})", std::nullopt},
      {"a text that is not a string", R"({"kind":"error","text":{"a":1}})", std::nullopt},
      {"not JSON", "console.log('x')", std::nullopt},
      {"not an object", R"(["console","log"])", std::nullopt},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(page_console_line(row.posted), row.line) << row.name;
  }
}

TEST(PageConsole, a_long_text_is_cut_between_characters_and_a_huge_post_is_dropped) {
  // "é" is two bytes: a cut at the limit would fall inside one.
  std::string text = "x";
  while (text.size() < kMaxConsoleText + 10) text += "\xC3\xA9";
  auto line = page_console_line(R"({"kind":"rejection","text":")" + text + "\"}");
  ASSERT_TRUE(line);
  const std::string prefix = "[page unhandled rejection] ";
  std::string kept = line->substr(prefix.size(), line->find("... (unknown location)") - prefix.size());
  EXPECT_LE(kept.size(), kMaxConsoleText);
  EXPECT_EQ(kept.size() % 2, 1u) << "cut inside a character";
  EXPECT_EQ(line->substr(line->size() - 22), "... (unknown location)");

  std::string huge = R"({"kind":"error","text":")" + std::string(kMaxConsolePost, 'a') + "\"}";
  EXPECT_EQ(page_console_line(huge), std::nullopt);
}
