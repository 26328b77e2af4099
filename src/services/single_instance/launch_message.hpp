// The launch message: what a later launch of the shell sends to the running one over
// the single-instance socket, ended by closing the connection:
//
//   [fields] working directory, two NUL bytes, the arguments joined by single NUL bytes
//
// The working directory is the sender's current directory as UTF-8 text, or empty;
// the arguments are every command-line argument, the program path first.
//
// Fields come before the working directory, each one the ASCII record separator
// (0x1E), a name, "=", a value and the ASCII unit separator (0x1F). A working
// directory is an absolute path or empty, so it never starts with 0x1E, and the fields
// sit before the first NUL pair, where no argument can reach: an argument never turns
// into a field. A shell that knows no fields reads them as part of the working
// directory, which it does not use, and still gets the arguments whole. Receivers skip
// fields whose names they do not know. The one field so far:
//
//   activation-token   the desktop's leave for the launched program to take the focus
//                      (XDG_ACTIVATION_TOKEN, DESKTOP_STARTUP_ID), handed on so that the
//                      running shell's window may come forward with it
//
// Builds before the fields appended the token as one more argument after a control
// character; such a piece is now an argument that is left out like any other that is
// not acceptable (see is_acceptable_launch_argument), so it brings no token.
//
// Building and parsing are pure, so the receiving side can be checked against
// arbitrary bytes.
#pragma once

#include <cstddef>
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

inline constexpr std::string_view kActivationTokenField = "activation-token";
// Tokens are short (a desktop's are well under 200 bytes); a longer one is not sent.
inline constexpr std::size_t kMaxActivationToken = 1024;

// The bytes a later launch sends. A working directory holding a NUL byte cannot be a
// real one and could not be told apart from the separator, and one that starts with
// the field mark could be read as a field: either is sent empty. The activation token
// goes out as its field when it is not empty, is an acceptable launch argument (UTF-8
// without control characters) and is at most kMaxActivationToken bytes long;
// otherwise it is left out. Arguments are sent as they are: the receiver decides.
std::string build_launch_message(std::string_view working_directory, const std::vector<std::string>& arguments,
                                 std::string_view activation_token = {});

// A launch's arguments past this many are not read: a real command line holds far fewer,
// and a message of empty pieces would otherwise cost the receiver a string per byte.
inline constexpr std::size_t kMaxLaunchArguments = 4096;

// Splits received bytes by the separator rules alone, as every build does: the fields
// and the working directory before the first NUL pair, the arguments after it, split at
// every NUL byte with empty pieces kept, the first kMaxLaunchArguments of them. Bytes
// without the pair give an empty working directory and one empty argument. Nothing is
// checked; a field part that is not well formed gives neither fields nor a working
// directory.
LaunchMessage split_launch_message(std::string_view bytes);

// What the running shell takes from the received bytes.
struct ReceivedLaunch {
  LaunchMessage message;
  // The positions in the sent list (0, the program path) of the arguments that were
  // not acceptable. Such an argument is left out of `message.arguments`, except the
  // program path, which is kept as an empty string so the arguments still start at 1.
  std::vector<std::size_t> left_out;
  std::size_t sent_arguments = 0;    // how many arguments the bytes held
  std::size_t unread_arguments = 0;  // those past kMaxLaunchArguments, left out unread
};

// The received bytes, cleaned: every argument that is not an acceptable launch
// argument is left out alone, a working directory that is not UTF-8 becomes empty, and
// an activation token that the sender could not have sent is dropped.
ReceivedLaunch parse_launch_message(std::string_view bytes);

}  // namespace tenquill::services
