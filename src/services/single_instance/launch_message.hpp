// The launch message: what a later launch of the shell sends to the running one over
// the single-instance socket. It is the sender's working directory, two NUL bytes,
// then every command-line argument (program path first) joined by single NUL bytes;
// the sender closes the connection to end it. A sender started with an activation token
// (the desktop's permission for the launched program to take focus) appends it as one
// more piece after the arguments, marked so that it cannot be taken for an argument; a
// shell that does not know the mark reads it as one more argument that is not a link.
// Building and splitting are pure, so the receiving side can be checked against
// arbitrary bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tenquill::services {

struct LaunchMessage {
  std::vector<std::string> arguments;  // the program path first
  std::string working_directory;       // empty when the sender could not tell
  std::string activation_token{};      // empty when the sender had none

  bool operator==(const LaunchMessage&) const = default;
};

// What marks the activation token's piece: the ASCII record separator, then this word.
inline constexpr std::string_view kActivationTokenMark = "\x1E" "activation-token=";
// Tokens are short (a desktop's are well under 200 bytes); a longer one is not sent.
inline constexpr std::size_t kMaxActivationToken = 1024;

// The bytes a later launch sends. A working directory holding a NUL byte cannot be a
// real one and could not be told apart from the separator, so it is sent empty. An
// activation token is appended when it is not empty, is valid UTF-8, holds no NUL and is
// at most kMaxActivationToken bytes long; otherwise it is left out.
std::string build_launch_message(std::string_view working_directory, const std::vector<std::string>& arguments,
                                 std::string_view activation_token = {});

// Splits received text at the first pair of NUL bytes into working directory and
// argument text, then the argument text at every NUL byte, keeping empty pieces. Text
// without the pair gives an empty working directory and one empty argument. A last
// piece after at least one argument that starts with the mark is the activation token
// (up to kMaxActivationToken bytes), not an argument.
LaunchMessage split_launch_message(std::string_view text);

// The received bytes as a message; nothing when they are not valid UTF-8.
std::optional<LaunchMessage> parse_launch_message(std::string_view bytes);

}  // namespace tenquill::services
