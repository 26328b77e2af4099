// The property-list writer and the launch agent built with it: the exact bytes of the
// file, escaping, and a real property-list reader (plistutil) agreeing on the values.
#include <gtest/gtest.h>

#include "platform/macos/launch_agent.hpp"
#include "support/plist_writer.hpp"
#include "temporary_home.hpp"

using namespace tenquill;
using tenquill::testing::read_file;
using tenquill::testing::run_program;
using tenquill::testing::TemporaryFolder;
using tenquill::testing::write_file;

namespace {

constexpr const char* kKnownPath = "/Applications/tenquill.app/Contents/MacOS/tenquill";

std::string fixture(const std::string& name) {
  // A missing fixture reads as an empty string, so callers must check for that to tell it apart
  // from wrong content.
  return read_file(std::string(TENQUILL_SOURCE_DIR) + "/tests/unit/fixtures/" + name).value_or("");
}

// The document as plistutil reads it: converted to the binary form and back, so that
// the text is the parser's own rendering of what it understood ("" when it did not).
std::string as_parsed(const std::string& document) {
  TemporaryFolder folder;
  write_file(folder.path() + "/in.plist", document);
  auto to_binary =
      run_program({"plistutil", "-i", folder.path() + "/in.plist", "-f", "bin", "-o", folder.path() + "/out.bin"});
  if (to_binary.status != 0 || !read_file(folder.path() + "/out.bin")) return "";
  return run_program({"plistutil", "-i", folder.path() + "/out.bin", "-f", "xml"}).output;
}

std::string unescape(std::string text) {
  // The ampersand must come last. The text "&amp;lt;" stands for "&lt;", and replacing the
  // ampersand first would leave "&lt;", which a later pass would wrongly turn into "<".
  for (auto [entity, plain] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&#13;", "\r"}, {"&amp;", "&"}}) {
    // The search resumes one character on because each replacement is a single character, so a
    // restored ampersand is not examined again.
    for (auto at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1)) {
      text.replace(at, std::string(entity).size(), plain);
    }
  }
  return text;
}

// The strings of the element that follows `<key>name</key>`: one for a string, every
// element for an array.
std::vector<std::string> strings_under(const std::string& parsed, const std::string& key) {
  std::vector<std::string> found;
  auto at = parsed.find("<key>" + key + "</key>");
  if (at == std::string::npos) return found;
  auto next_key = parsed.find("<key>", at + 1);
  // The next key ends the range, so the strings under Label do not run on into those of
  // ProgramArguments. The last key reaches to the end of the text.
  auto end = next_key == std::string::npos ? parsed.size() : next_key;
  // When no string is left, find returns the largest possible position, which is not below the
  // end, so the loop stops without a separate test.
  for (auto open = parsed.find("<string>", at); open < end; open = parsed.find("<string>", open + 1)) {
    auto close = parsed.find("</string>", open);
    // Eight is the length of the opening tag, skipped at the front and taken off the length.
    found.push_back(unescape(parsed.substr(open + 8, close - open - 8)));
  }
  return found;
}

}  // namespace

TEST(LaunchAgent, content_for_a_known_path_equals_the_golden_file_and_plistutil_reads_it) {
  auto content = platform::launch_agent_plist("tenquill", {kKnownPath});
  ASSERT_TRUE(content.ok()) << content.error().message;
  const std::string golden = fixture("launch_agent.plist");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(*content, golden);
  // The file ends right after its closing tag. An editor that adds a final newline to the fixture
  // would break the byte comparison above.
  EXPECT_NE(content->back(), '\n');

  auto parsed = as_parsed(*content);
  EXPECT_EQ(strings_under(parsed, "Label"), std::vector<std::string>{"tenquill"}) << parsed;
  EXPECT_EQ(strings_under(parsed, "ProgramArguments"), std::vector<std::string>{kKnownPath}) << parsed;
  // The tab is plistutil's own indentation, not that of the writer, which uses spaces.
  EXPECT_NE(parsed.find("<key>RunAtLoad</key>\n\t<true/>"), std::string::npos) << parsed;
}

TEST(LaunchAgent, arguments_are_escaped_as_character_data_and_read_back_unchanged) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string array_line;  // the line as written
  };
  const Case cases[] = {
      {"ampersand, less-than and greater-than",
       {"/Apps/R&D <beta>/tenquill"},
       "  <array><string>/Apps/R&amp;D &lt;beta&gt;/tenquill</string></array>"},
      {"quotes and apostrophes stay as they are",
       {"/Apps/\"a\" 'b'/t"},
       "  <array><string>/Apps/\"a\" 'b'/t</string></array>"},
      {"non-ASCII text",
       {"/Users/Zoë/アプリ/tenquill"},
       "  <array><string>/Users/Zoë/アプリ/tenquill</string></array>"},
      {"a carriage return survives the reader's line-end handling",
       {"/Apps/a\rb"},
       "  <array><string>/Apps/a&#13;b</string></array>"},
      {"extra arguments follow the path in order with nothing between",
       {"/Apps/tenquill", "--hidden", "&"},
       "  <array><string>/Apps/tenquill</string><string>--hidden</string><string>&amp;</string></array>"},
  };
  for (const auto& c : cases) {
    auto content = platform::launch_agent_plist("tenquill", c.arguments);
    ASSERT_TRUE(content.ok()) << c.name << ": " << content.error().message;
    EXPECT_NE(content->find("\n" + c.array_line + "\n"), std::string::npos) << c.name << "\n" << *content;
    auto parsed = as_parsed(*content);
    EXPECT_EQ(strings_under(parsed, "ProgramArguments"), c.arguments) << c.name << "\n" << parsed;
  }
}

TEST(PlistWriter, text_that_xml_cannot_hold_is_refused_instead_of_written) {
  // The three texts hold a control character, bytes that are not UTF-8, and a zero byte. The last
  // needs its length of 3 given, as the constructor would otherwise stop at the zero and pass on a
  // valid "a".
  for (std::string text : {std::string("/Apps/\x01tenquill"), std::string("/Apps/\xff\xfe"), std::string("a\0b", 3)}) {
    auto content = platform::launch_agent_plist("tenquill", {text});
    ASSERT_FALSE(content.ok());
    EXPECT_EQ(content.error().message, "the text `" + text + "` cannot be written in a property list");
  }
}

TEST(PlistWriter, booleans_empty_arrays_and_nested_dictionaries) {
  auto content = support::write_xml_plist(support::PlistDict{
      {"Off", false},
      {"None", support::PlistArray{}},
      {"Inner", support::PlistDict{{"K", "v"}}},
  });
  ASSERT_TRUE(content.ok());
  // Skips the lines before the root element, so this test depends only on how the values are
  // written.
  const std::string body = content->substr(content->find("<plist"));
  // Keys keep the order in which they were given, and an empty array is still written as a pair of
  // tags. Nested dictionaries are not indented further, so the inner lines start with the same two
  // spaces as the outer ones.
  EXPECT_EQ(body,
            "<plist version=\"1.0\">\n  <dict>\n  <key>Off</key>\n  <false/>\n  <key>None</key>\n  <array></array>\n"
            "  <key>Inner</key>\n  <dict>\n  <key>K</key>\n  <string>v</string>\n  </dict>\n  </dict>\n</plist>");
  auto parsed = as_parsed(*content);
  EXPECT_NE(parsed.find("<key>Off</key>\n\t<false/>"), std::string::npos) << parsed;
  EXPECT_EQ(strings_under(parsed, "K"), std::vector<std::string>{"v"}) << parsed;
}
