// The launch message's rules: what a later launch sends, how the running shell splits
// it and which arguments it leaves out; and the socket paths derived from the
// identifier.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/posix/instance_socket.hpp"
#include "services/single_instance/launch_message.hpp"

using namespace std::string_literals;
using tenquill::platform::instance_socket_path;
using tenquill::platform::own_socket_folders;
using tenquill::services::build_launch_message;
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

const std::string kTokenField =
    "\x1E"
    "activation-token=";
const std::string kFieldEnd = "\x1F";
// How builds before the token field appended the token: as one more argument.
const std::string kOldTokenPiece =
    "\x1E"
    "activation-token=";

struct MessageCase {
  const char* name;
  std::optional<Sent> sent;  // when set, building it gives exactly `bytes`
  std::string bytes;
  LaunchMessage split;                      // by the separator rules alone, as every build splits
  std::optional<LaunchMessage> received{};  // what the running shell takes, when not `split`
  std::vector<std::size_t> left_out{};
};

const std::vector<MessageCase>& message_cases() {
  static const std::vector<MessageCase> cases = {
      {"a link and the program path",
       Sent{"/Users/ada/notes", {"/Applications/tenquill", "tenquill://auth?code=x"}},
       "/Users/ada/notes\0\0/Applications/tenquill\0tenquill://auth?code=x"s,
       {{"/Applications/tenquill", "tenquill://auth?code=x"}, "/Users/ada/notes"}},
      {"only the program path",
       Sent{"/home/ada", {"/usr/bin/tenquill"}},
       "/home/ada\0\0/usr/bin/tenquill"s,
       {{"/usr/bin/tenquill"}, "/home/ada"}},
      {"an unreadable working directory is sent empty",
       Sent{"", {"/usr/bin/tenquill", "-x"}},
       "\0\0/usr/bin/tenquill\0-x"s,
       {{"/usr/bin/tenquill", "-x"}, ""}},
      {"empty arguments stay in the list",
       Sent{"/tmp", {"/usr/bin/tenquill", "", "b", ""}},
       "/tmp\0\0/usr/bin/tenquill\0\0b\0"s,
       {{"/usr/bin/tenquill", "", "b", ""}, "/tmp"}},
      {"a working directory holding NUL is sent empty",
       Sent{"/a\0b"s, {"/usr/bin/tenquill"}},
       "\0\0/usr/bin/tenquill"s,
       {{"/usr/bin/tenquill"}, ""}},
      {"a working directory that would read as a field is sent empty",
       Sent{kTokenField + "t" + kFieldEnd, {"/bin/t"}},
       "\0\0/bin/t"s,
       {{"/bin/t"}, ""}},
      {"no separator gives empty parts", std::nullopt, "/tmp/only a directory", {{""}, ""}},
      {"empty text gives empty parts", std::nullopt, "", {{""}, ""}},
      {"a lone NUL is no separator", std::nullopt, "/tmp\0x"s, {{""}, ""}},
      {"empty argument text gives one empty argument", std::nullopt, "/tmp\0\0"s, {{""}, "/tmp"}},
      {"the first pair separates, later NULs split arguments",
       std::nullopt,
       "/tmp\0\0\0\0x\0"s,
       {{"", "", "x", ""}, "/tmp"}},
      {"a NUL before the pair stays in the split directory", std::nullopt, "/a\0b\0\0c"s, {{"c"}, "/a\0b"s}},
      {"three NULs: the pair comes first", std::nullopt, "/a\0\0\0c"s, {{"", "c"}, "/a"}},

      // The activation token's field.
      {"the token travels in its field before the working directory",
       Sent{"/home/ada", {"/usr/bin/tenquill", "tenquill://x"}, "weston-7_TIME42"},
       kTokenField + "weston-7_TIME42" + kFieldEnd + "/home/ada\0\0/usr/bin/tenquill\0tenquill://x"s,
       {{"/usr/bin/tenquill", "tenquill://x"}, "/home/ada", "weston-7_TIME42"}},
      {"a token with an empty working directory",
       Sent{"", {"/usr/bin/tenquill"}, "a=b"},
       kTokenField + "a=b" + kFieldEnd + "\0\0/usr/bin/tenquill"s,
       {{"/usr/bin/tenquill"}, "", "a=b"}},
      {"a token that is not UTF-8 is left out",
       Sent{"/tmp", {"/usr/bin/tenquill"}, "\xff"},
       "/tmp\0\0/usr/bin/tenquill"s,
       {{"/usr/bin/tenquill"}, "/tmp"}},
      {"a token holding a control character is left out",
       Sent{"/tmp",
            {"/usr/bin/tenquill"},
            "a\x1F"
            "b"},
       "/tmp\0\0/usr/bin/tenquill"s,
       {{"/usr/bin/tenquill"}, "/tmp"}},
      {"an overlong token is left out",
       Sent{"/tmp", {"/usr/bin/tenquill"}, std::string(1025, 't')},
       "/tmp\0\0/usr/bin/tenquill"s,
       {{"/usr/bin/tenquill"}, "/tmp"}},
      {"fields of unknown names are skipped",
       std::nullopt,
       "\x1E"
       "colour=blue\x1F"s +
           kTokenField + "t" + kFieldEnd + "/tmp\0\0/bin/t"s,
       {{"/bin/t"}, "/tmp", "t"}},
      {"an unended field gives neither fields nor directory",
       std::nullopt,
       kTokenField + "t/tmp\0\0/bin/t"s,
       {{"/bin/t"}, ""}},
      {"an overlong token in its field is dropped on receipt",
       std::nullopt,
       kTokenField + std::string(1025, 't') + kFieldEnd + "/tmp\0\0/bin/t"s,
       {{"/bin/t"}, "/tmp", std::string(1025, 't')},
       LaunchMessage{{"/bin/t"}, "/tmp"}},

      // No argument becomes the token, and bad arguments are left out one by one.
      {"an earlier build's token piece is an argument, and left out",
       std::nullopt,
       "/tmp\0\0/bin/t\0tenquill://x\0"s + kOldTokenPiece + "t",
       {{"/bin/t", "tenquill://x", kOldTokenPiece + "t"}, "/tmp"},
       LaunchMessage{{"/bin/t", "tenquill://x"}, "/tmp"},
       {2}},
      {"an argument that is not UTF-8 is left out alone",
       Sent{"/tmp", {"/bin/t", "\xff\xfe", "tenquill://ok"}},
       "/tmp\0\0/bin/t\0\xff\xfe\0tenquill://ok"s,
       {{"/bin/t", "\xff\xfe", "tenquill://ok"}, "/tmp"},
       LaunchMessage{{"/bin/t", "tenquill://ok"}, "/tmp"},
       {1}},
      {"arguments with control characters are left out alone",
       std::nullopt,
       "/tmp\0\0/bin/t\0tenquill://a\nb\0tenquill://ok\0tenquill://\xc2\x85\0-\x7f"s,
       {{"/bin/t", "tenquill://a\nb", "tenquill://ok", "tenquill://\xc2\x85", "-\x7f"}, "/tmp"},
       LaunchMessage{{"/bin/t", "tenquill://ok"}, "/tmp"},
       {1, 3, 4}},
      {"a bad program path keeps its place, empty",
       std::nullopt,
       "/tmp\0\0/opt/caf\xe9/t\0tenquill://ok"s,
       {{"/opt/caf\xe9/t", "tenquill://ok"}, "/tmp"},
       LaunchMessage{{"", "tenquill://ok"}, "/tmp"},
       {0}},
      {"a working directory that is not UTF-8 becomes empty",
       std::nullopt,
       "/t\xfe\0\0/bin/t\0tenquill://ok"s,
       {{"/bin/t", "tenquill://ok"}, "/t\xfe"},
       LaunchMessage{{"/bin/t", "tenquill://ok"}, ""}},
      {"multibyte text is kept",
       std::nullopt,
       "/caf\xc3\xa9\0\0/bin/t\0\xe2\x82\xac\xf0\x9f\x94\x91"s,
       {{"/bin/t", "\xe2\x82\xac\xf0\x9f\x94\x91"}, "/caf\xc3\xa9"}},
  };
  return cases;
}

}  // namespace

TEST(LaunchMessage, builds_splits_and_cleans_by_the_message_rules) {
  for (const auto& row : message_cases()) {
    SCOPED_TRACE(row.name);
    if (row.sent) {
      EXPECT_EQ(build_launch_message(row.sent->working_directory, row.sent->arguments, row.sent->activation_token),
                row.bytes);
    }
    LaunchMessage split = split_launch_message(row.bytes);
    EXPECT_EQ(split.working_directory, row.split.working_directory);
    EXPECT_EQ(split.arguments, row.split.arguments);
    EXPECT_EQ(split.activation_token, row.split.activation_token);
    auto received = parse_launch_message(row.bytes);
    EXPECT_EQ(received.message, row.received.value_or(row.split));
    EXPECT_EQ(received.left_out, row.left_out);
    EXPECT_EQ(received.sent_arguments, row.split.arguments.size());
  }
}

TEST(LaunchMessage, reads_no_arguments_past_the_bound) {
  using tenquill::services::kMaxLaunchArguments;
  auto with_arguments = [](std::size_t count, const std::string& argument) {
    return build_launch_message("/home/ada", std::vector<std::string>(count, argument));
  };
  struct Row {
    const char* name;
    std::string bytes;
    std::size_t sent;
  };
  const std::vector<Row> rows = {
      {"exactly the bound", with_arguments(kMaxLaunchArguments, "tenquill://a"), kMaxLaunchArguments},
      {"three past it", with_arguments(kMaxLaunchArguments + 3, "tenquill://a"), kMaxLaunchArguments + 3},
      // Every byte a piece: as many empty arguments as the message can hold.
      {"a message of NUL bytes", std::string(std::size_t{1} << 20, '\0'), (std::size_t{1} << 20) - 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(split_launch_message(row.bytes).arguments.size(), kMaxLaunchArguments);
    auto received = parse_launch_message(row.bytes);
    EXPECT_EQ(received.sent_arguments, row.sent);
    EXPECT_EQ(received.unread_arguments, row.sent - kMaxLaunchArguments);
    EXPECT_EQ(received.message.arguments.size(), kMaxLaunchArguments);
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

TEST(InstanceSocketPath, this_users_own_folder_is_in_the_runtime_folder_or_else_in_tmp_by_user_id) {
  struct Case {
    const char* name;
    std::optional<std::string_view> runtime_directory;
    std::vector<std::string> folders;
  };
  const std::vector<Case> cases = {
      {"a runtime folder, then /tmp",
       "/run/user/1000",
       {"/run/user/1000/app_tenquill_desktop", "/tmp/app_tenquill_desktop-1000"}},
      {"trailing slashes are dropped",
       "/run/user/1000//",
       {"/run/user/1000/app_tenquill_desktop", "/tmp/app_tenquill_desktop-1000"}},
      {"no runtime folder", std::nullopt, {"/tmp/app_tenquill_desktop-1000"}},
      {"an empty one counts as none", "", {"/tmp/app_tenquill_desktop-1000"}},
      {"a relative one counts as none", "run/user/1000", {"/tmp/app_tenquill_desktop-1000"}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(own_socket_folders("app.tenquill.desktop", row.runtime_directory, 1000), row.folders);
  }
}
