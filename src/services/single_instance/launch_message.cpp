/*
 * Encodes a launch as one string framed by NUL bytes and decodes it again. The builder leaves out
 * a directory or token that would break the framing, but appends the arguments unchecked. On
 * receipt, parse_launch_message rejects invalid UTF-8 before it calls split_launch_message, which
 * itself takes arbitrary bytes.
 */
#include "services/single_instance/launch_message.hpp"

#include "support/process_info.hpp"
#include "support/utf8.hpp"

namespace tenquill::services {
namespace {

// The explicit length keeps both NUL bytes; built from the literal alone, the view would be empty.
constexpr std::string_view kSeparator{"\0\0", 2};

}  // namespace

std::string build_launch_message(std::string_view working_directory, const std::vector<std::string>& arguments,
                                 std::string_view activation_token) {
  std::string message;
  if (working_directory.find('\0') == std::string_view::npos) message.append(working_directory);
  message.append(kSeparator);
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i != 0) message.push_back('\0');
    message.append(arguments[i]);
  }
  if (!activation_token.empty() && activation_token.size() <= kMaxActivationToken &&
      activation_token.find('\0') == std::string_view::npos && support::is_valid_utf8(activation_token)) {
    message.push_back('\0');
    message.append(kActivationTokenMark);
    message.append(activation_token);
  }
  return message;
}

LaunchMessage split_launch_message(std::string_view text) {
  LaunchMessage message;
  std::string_view argument_text;
  // Only the first pair separates, as an empty argument makes another: "/h" with a, "", b travels
  // as /h, two NULs, a, two NULs, b.
  if (std::size_t separator = text.find(kSeparator); separator != std::string_view::npos) {
    message.working_directory = std::string(text.substr(0, separator));
    argument_text = text.substr(separator + kSeparator.size());
  }
  std::size_t start = 0;
  while (true) {
    std::size_t end = argument_text.find('\0', start);
    if (end == std::string_view::npos) {
      message.arguments.emplace_back(argument_text.substr(start));
      break;
    }
    message.arguments.emplace_back(argument_text.substr(start, end - start));
    start = end + 1;
  }
  const std::string& last = message.arguments.back();
  // A lone piece stays an argument even when marked, so the list is never left empty.
  if (message.arguments.size() > 1 && last.compare(0, kActivationTokenMark.size(), kActivationTokenMark) == 0 &&
      last.size() - kActivationTokenMark.size() <= kMaxActivationToken) {
    // Copied before pop_back, which destroys the string `last` refers to.
    message.activation_token = last.substr(kActivationTokenMark.size());
    message.arguments.pop_back();
  }
  return message;
}

std::optional<LaunchMessage> parse_launch_message(std::string_view bytes) {
  if (!support::is_valid_utf8(bytes)) return std::nullopt;
  return split_launch_message(bytes);
}

}  // namespace tenquill::services
