#include "services/single_instance/launch_message.hpp"

#include <algorithm>

#include "support/process_info.hpp"
#include "support/utf8.hpp"

namespace tenquill::services {
namespace {

constexpr std::string_view kSeparator{"\0\0", 2};
constexpr char kFieldStart = '\x1E';
constexpr char kFieldEnd = '\x1F';

bool sendable_token(std::string_view token) {
  return !token.empty() && token.size() <= kMaxActivationToken && support::is_acceptable_launch_argument(token);
}

}  // namespace

std::string build_launch_message(std::string_view working_directory, const std::vector<std::string>& arguments,
                                 std::string_view activation_token) {
  std::string message;
  if (sendable_token(activation_token)) {
    message.push_back(kFieldStart);
    message.append(kActivationTokenField);
    message.push_back('=');
    message.append(activation_token);
    message.push_back(kFieldEnd);
  }
  bool usable_directory = working_directory.find('\0') == std::string_view::npos &&
                          (working_directory.empty() || working_directory.front() != kFieldStart);
  if (usable_directory) message.append(working_directory);
  message.append(kSeparator);
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i != 0) message.push_back('\0');
    message.append(arguments[i]);
  }
  return message;
}

namespace {

struct Split {
  LaunchMessage message;
  std::size_t unread_arguments = 0;
};

Split split_message(std::string_view bytes) {
  Split split;
  LaunchMessage& message = split.message;
  std::string_view argument_text;
  if (std::size_t separator = bytes.find(kSeparator); separator != std::string_view::npos) {
    std::string_view head = bytes.substr(0, separator);
    argument_text = bytes.substr(separator + kSeparator.size());
    bool well_formed = true;
    std::string token;
    while (!head.empty() && head.front() == kFieldStart) {
      std::size_t end = head.find(kFieldEnd);
      if (end == std::string_view::npos) {
        well_formed = false;
        break;
      }
      std::string_view field = head.substr(1, end - 1);
      head.remove_prefix(end + 1);
      std::size_t equals = field.find('=');
      if (equals != std::string_view::npos && field.substr(0, equals) == kActivationTokenField) {
        token = std::string(field.substr(equals + 1));
      }
    }
    if (well_formed) {
      message.working_directory = std::string(head);
      message.activation_token = std::move(token);
    }
  }
  std::size_t start = 0;
  while (true) {
    if (message.arguments.size() == kMaxLaunchArguments) {
      // The piece from `start` and one more after every NUL byte that follows.
      std::string_view rest = argument_text.substr(start);
      split.unread_arguments = 1 + static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '\0'));
      break;
    }
    std::size_t end = argument_text.find('\0', start);
    if (end == std::string_view::npos) {
      message.arguments.emplace_back(argument_text.substr(start));
      break;
    }
    message.arguments.emplace_back(argument_text.substr(start, end - start));
    start = end + 1;
  }
  return split;
}

}  // namespace

LaunchMessage split_launch_message(std::string_view bytes) { return split_message(bytes).message; }

ReceivedLaunch parse_launch_message(std::string_view bytes) {
  ReceivedLaunch received;
  auto [split, unread] = split_message(bytes);
  LaunchMessage& message = received.message;
  received.unread_arguments = unread;
  received.sent_arguments = split.arguments.size() + unread;
  message.working_directory = support::is_valid_utf8(split.working_directory) ? std::move(split.working_directory) : "";
  message.activation_token = sendable_token(split.activation_token) ? std::move(split.activation_token) : "";
  message.arguments.reserve(split.arguments.size());
  for (std::size_t i = 0; i < split.arguments.size(); ++i) {
    std::string& argument = split.arguments[i];
    if (support::is_acceptable_launch_argument(argument)) {
      message.arguments.push_back(std::move(argument));
      continue;
    }
    received.left_out.push_back(i);
    if (i == 0) message.arguments.emplace_back();
  }
  return received;
}

}  // namespace tenquill::services
