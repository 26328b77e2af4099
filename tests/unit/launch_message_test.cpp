// The launch message's rules: what a later launch sends, how the running shell splits
// it, and which bytes it refuses; and the socket path derived from the identifier.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "services/single_instance/instance_socket.hpp"
#include "services/single_instance/launch_message.hpp"

using namespace std::string_literals;
using tenquill::services::build_launch_message;
using tenquill::services::instance_socket_path;
using tenquill::services::LaunchMessage;
using tenquill::services::parse_launch_message;
using tenquill::services::split_launch_message;

namespace {

// The token defaults to empty, so rows that send none can leave it out; their `received` then
// expects an empty token too.
struct Sent {
  std::string working_directory;
  std::vector<std::string> arguments;
  std::string activation_token{};
};

// The literal is in two pieces because a hex escape takes in every hex digit after it: written as
// one, the `a` and `c` of "activation" would be read as part of `\x1E`.
const std::string kMark = "\x1E" "activation-token=";

// One row serves both directions: `sent` must build to `bytes`, and `bytes` must split and parse
// to `received`. The two ends need not agree, since a directory holding NUL or an unusable token
// is dropped while building and so is missing from `received`.
struct MessageCase {
  const char* name;
  std::optional<Sent> sent;  // when set, building it gives exactly `bytes`
  // Messages hold NUL bytes, so rows with one use the `s` suffix; a plain literal would be cut at
  // its first NUL.
  std::string bytes;
  // Rows give the arguments first, then the directory, then the token, whereas `Sent` starts with
  // the directory.
  LaunchMessage received;
};

const std::vector<MessageCase>& message_cases() {
  // The first pair of NULs ends the directory and each later NUL ends one argument. In
  // "/tmp\0\0\0\0x\0" the directory is "/tmp" and the rest, "\0\0x\0", splits into "", "", "x" and
  // "". A piece starting with the mark counts as the token only when it is last, is not the first
  // argument and is not too long; 1025 bytes after the mark is too long, so that piece stays an
  // argument.
  static const std::vector<MessageCase> cases = {
      {"a link and the program path",
       Sent{"/Users/ada/notes", {"/Applications/tenquill", "tenquill://auth?code=x"}},
       "/Users/ada/notes\0\0/Applications/tenquill\0tenquill://auth?code=x"s,
       {{"/Applications/tenquill", "tenquill://auth?code=x"}, "/Users/ada/notes"}},
      {"only the program path", Sent{"/home/ada", {"/usr/bin/tenquill"}}, "/home/ada\0\0/usr/bin/tenquill"s,
       {{"/usr/bin/tenquill"}, "/home/ada"}},
      {"an unreadable working directory is sent empty", Sent{"", {"/usr/bin/tenquill", "-x"}},
       "\0\0/usr/bin/tenquill\0-x"s, {{"/usr/bin/tenquill", "-x"}, ""}},
      {"empty arguments stay in the list", Sent{"/tmp", {"/usr/bin/tenquill", "", "b", ""}},
       "/tmp\0\0/usr/bin/tenquill\0\0b\0"s, {{"/usr/bin/tenquill", "", "b", ""}, "/tmp"}},
      {"a working directory holding NUL is sent empty", Sent{"/a\0b"s, {"/usr/bin/tenquill"}},
       "\0\0/usr/bin/tenquill"s, {{"/usr/bin/tenquill"}, ""}},
      {"no separator gives empty parts", std::nullopt, "/tmp/only a directory", {{""}, ""}},
      {"empty text gives empty parts", std::nullopt, "", {{""}, ""}},
      {"a lone NUL is no separator", std::nullopt, "/tmp\0x"s, {{""}, ""}},
      {"empty argument text gives one empty argument", std::nullopt, "/tmp\0\0"s, {{""}, "/tmp"}},
      {"the first pair separates, later NULs split arguments", std::nullopt, "/tmp\0\0\0\0x\0"s,
       {{"", "", "x", ""}, "/tmp"}},
      {"a NUL before the pair stays in the received directory", std::nullopt, "/a\0b\0\0c"s, {{"c"}, "/a\0b"s}},
      {"three NULs: the pair comes first", std::nullopt, "/a\0\0\0c"s, {{"", "c"}, "/a"}},
      {"an activation token follows the arguments as a marked piece",
       Sent{"/home/ada", {"/usr/bin/tenquill", "tenquill://x"}, "weston-7_TIME42"},
       "/home/ada\0\0/usr/bin/tenquill\0tenquill://x\0"s + kMark + "weston-7_TIME42",
       {{"/usr/bin/tenquill", "tenquill://x"}, "/home/ada", "weston-7_TIME42"}},
      {"a token after an empty last argument", Sent{"/tmp", {"/usr/bin/tenquill", ""}, "t"},
       "/tmp\0\0/usr/bin/tenquill\0\0"s + kMark + "t", {{"/usr/bin/tenquill", ""}, "/tmp", "t"}},
      {"a token that is not UTF-8 is left out", Sent{"/tmp", {"/usr/bin/tenquill"}, "\xff"},
       "/tmp\0\0/usr/bin/tenquill"s, {{"/usr/bin/tenquill"}, "/tmp"}},
      {"a token holding NUL is left out", Sent{"/tmp", {"/usr/bin/tenquill"}, "a\0b"s}, "/tmp\0\0/usr/bin/tenquill"s,
       {{"/usr/bin/tenquill"}, "/tmp"}},
      {"an overlong token is left out", Sent{"/tmp", {"/usr/bin/tenquill"}, std::string(1025, 't')},
       "/tmp\0\0/usr/bin/tenquill"s, {{"/usr/bin/tenquill"}, "/tmp"}},
      {"a marked piece that is not the last is an argument", std::nullopt,
       "/tmp\0\0/bin/t\0"s + kMark + "x\0tenquill://y"s, {{"/bin/t", kMark + "x", "tenquill://y"}, "/tmp"}},
      {"a marked piece alone is the program path", std::nullopt, "/tmp\0\0"s + kMark + "x", {{kMark + "x"}, "/tmp"}},
      {"an overlong marked piece is an argument", std::nullopt, "/tmp\0\0/bin/t\0"s + kMark + std::string(1025, 't'),
       {{"/bin/t", kMark + std::string(1025, 't')}, "/tmp"}},
  };
  return cases;
}

}  // namespace

TEST(LaunchMessage, builds_and_splits_by_the_separator_rules) {
  for (const auto& row : message_cases()) {
    SCOPED_TRACE(row.name);
    // Rows without `sent` hold bytes that are only read, such as text with no separator, so there
    // is nothing to build.
    if (row.sent) {
      EXPECT_EQ(build_launch_message(row.sent->working_directory, row.sent->arguments, row.sent->activation_token),
                row.bytes);
    }
    // Splitting returns a message even for text with no separator: the directory is empty and the
    // list holds one empty argument. The parts are compared one by one so that a failure shows
    // which of them differs.
    LaunchMessage split = split_launch_message(row.bytes);
    EXPECT_EQ(split.working_directory, row.received.working_directory);
    EXPECT_EQ(split.arguments, row.received.arguments);
    EXPECT_EQ(split.activation_token, row.received.activation_token);
    auto parsed = parse_launch_message(row.bytes);
    // Parsing gives an optional, so this must stop the test before the dereference below.
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, row.received);
  }
}

// One bad sequence in the directory or in an argument makes parsing refuse the whole message.
// Building treats a bad token differently: it leaves the token out and still sends the rest.
TEST(LaunchMessage, refuses_bytes_that_are_not_utf8_anywhere_in_the_message) {
  struct Case {
    const char* name;
    std::string bytes;
    bool accepted;
  };
  // The refused rows break UTF-8 in different ways: `c0 80` spends two bytes on the value 0, `ed
  // a0 80` would decode to the surrogate U+D800, and `e2 82` is the three-byte `e2 82 ac` from the
  // first row without its last byte.
  const std::vector<Case> cases = {
      {"multibyte text", "/caf\xc3\xa9\0\0/bin/t\0\xe2\x82\xac\xf0\x9f\x94\x91"s, true},
      {"invalid byte in an argument", "/tmp\0\0/bin/t\0\xff"s, false},
      {"invalid byte in the directory", "/t\xfe\0\0/bin/t"s, false},
      {"overlong NUL", "/tmp\0\0/bin/t\0\xc0\x80"s, false},
      {"surrogate", "/tmp\0\0/bin/t\0\xed\xa0\x80"s, false},
      {"truncated sequence at the end", "/tmp\0\0/bin/t\0\xe2\x82"s, false},
      {"lone continuation byte", "/tmp\0\0\x80"s, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(parse_launch_message(row.bytes).has_value(), row.accepted);
  }
}

// Only the identifier is rewritten, with `_` for each dot and hyphen; the result goes between
// "/tmp/" and "_si.sock", whose own dot stays. So "com.example-shell.beta-2" becomes
// "com_example_shell_beta_2" before the suffix is added.
TEST(InstanceSocketPath, replaces_dots_and_hyphens_in_the_identifier) {
  struct Case {
    const char* identifier;
    const char* path;
  };
  const std::vector<Case> cases = {
      {"app.tenquill.desktop", "/tmp/app_tenquill_desktop_si.sock"},
      {"com.example-shell.beta-2", "/tmp/com_example_shell_beta_2_si.sock"},
      {"plain", "/tmp/plain_si.sock"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.identifier);
    EXPECT_EQ(instance_socket_path(row.identifier), row.path);
  }
}
