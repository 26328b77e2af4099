// The launch message: what a later launch of the shell sends to the running one over
// the single-instance socket. It is the sender's working directory, two NUL bytes,
// then every command-line argument (program path first) joined by single NUL bytes;
// the sender closes the connection to end it. Building and splitting are pure, so the
// receiving side can be checked against arbitrary bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tenquill::services {

struct LaunchMessage {
  std::vector<std::string> arguments;  // the program path first
  std::string working_directory;       // empty when the sender could not tell

  bool operator==(const LaunchMessage&) const = default;
};

// The bytes a later launch sends. A working directory holding a NUL byte cannot be a
// real one and could not be told apart from the separator, so it is sent empty.
std::string build_launch_message(std::string_view working_directory, const std::vector<std::string>& arguments);

// Splits received text at the first pair of NUL bytes into working directory and
// argument text, then the argument text at every NUL byte, keeping empty pieces. Text
// without the pair gives an empty working directory and one empty argument.
LaunchMessage split_launch_message(std::string_view text);

// The received bytes as a message; nothing when they are not valid UTF-8.
std::optional<LaunchMessage> parse_launch_message(std::string_view bytes);

}  // namespace tenquill::services
