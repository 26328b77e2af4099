// Feeds arbitrary bytes to the launch message parser and checks its rules: any bytes
// split into at least one argument; the running shell keeps exactly the acceptable
// ones, in order, with the program path's place; text with the separator splits into
// parts that build and split back to themselves; text without it has an empty working
// directory and one empty argument.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "services/single_instance/launch_message.hpp"
#include "support/process_info.hpp"
#include "support/utf8.hpp"

namespace {

constexpr std::string_view kSeparator{"\0\0", 2};

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tenquill;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // Splitting itself takes any bytes.
  services::LaunchMessage message = services::split_launch_message(bytes);
  check(!message.arguments.empty());

  // What the running shell takes: only acceptable arguments, each at its place, and
  // the program path's place kept.
  auto received = services::parse_launch_message(bytes);
  check(message.arguments.size() <= services::kMaxLaunchArguments);
  check(received.sent_arguments == message.arguments.size() + received.unread_arguments);
  check(received.unread_arguments == 0 || message.arguments.size() == services::kMaxLaunchArguments);
  check(!received.message.arguments.empty());
  check(support::is_valid_utf8(received.message.working_directory));
  const std::string& token = received.message.activation_token;
  check(token.empty() ||
        (token.size() <= services::kMaxActivationToken && support::is_acceptable_launch_argument(token)));
  std::size_t kept = 0;
  std::size_t next_left_out = 0;
  for (std::size_t i = 0; i < message.arguments.size(); ++i) {
    bool left_out = next_left_out < received.left_out.size() && received.left_out[next_left_out] == i;
    check(left_out != support::is_acceptable_launch_argument(message.arguments[i]));
    if (left_out) ++next_left_out;
    if (left_out && i != 0) continue;
    check(received.message.arguments[kept] == (left_out ? std::string() : message.arguments[i]));
    ++kept;
  }
  check(next_left_out == received.left_out.size() && kept == received.message.arguments.size());

  if (bytes.find(kSeparator) == std::string_view::npos) {
    check(message.working_directory.empty());
    check(message.arguments == std::vector<std::string>{""});
    return 0;
  }
  check(message.working_directory.find(kSeparator) == std::string::npos);
  check(message.working_directory.empty() || message.working_directory.front() != '\x1E');
  // Building the parts and splitting again gives them back, except what a sender never
  // sends: a working directory with a NUL, and a token that is not acceptable.
  services::LaunchMessage expected = message;
  if (expected.working_directory.find('\0') != std::string::npos) expected.working_directory.clear();
  if (expected.activation_token.size() > services::kMaxActivationToken ||
      !support::is_acceptable_launch_argument(expected.activation_token)) {
    expected.activation_token.clear();
  }
  std::string rebuilt =
      services::build_launch_message(message.working_directory, message.arguments, message.activation_token);
  check(services::split_launch_message(rebuilt) == expected);
  return 0;
}
