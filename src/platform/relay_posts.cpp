#include "platform/relay_posts.hpp"

#include <algorithm>

namespace tenquill::platform {
namespace {

// The two leading lines of a post and what follows them.
struct Lines {
  std::string_view first;
  std::string_view second;
  std::string_view rest;
};

std::optional<Lines> split_lines(std::string_view posted) {
  std::size_t first_end = posted.find('\n');
  if (first_end == std::string_view::npos) return std::nullopt;
  std::size_t second_end = posted.find('\n', first_end + 1);
  if (second_end == std::string_view::npos) return std::nullopt;
  return Lines{posted.substr(0, first_end), posted.substr(first_end + 1, second_end - first_end - 1),
               posted.substr(second_end + 1)};
}

}  // namespace

std::optional<MessagePost> read_message_post(std::string_view posted) {
  auto lines = split_lines(posted);
  if (!lines || lines->first.empty()) return std::nullopt;
  return MessagePost{lines->first, lines->second, lines->rest};
}

std::optional<ReplyPost> read_reply_post(std::string_view posted) {
  auto lines = split_lines(posted);
  if (!lines || lines->first.empty()) return std::nullopt;
  if (lines->second.empty() || lines->second.size() > kMaxTokenLength) return std::nullopt;
  std::string_view calls = lines->rest;
  if (static_cast<std::size_t>(std::count(calls.begin(), calls.end(), kRelaySeparator)) >= kMaxCallsPerPost) {
    return std::nullopt;
  }
  ReplyPost post{lines->first, lines->second, {}};
  for (std::size_t start = 0;;) {
    std::size_t end = calls.find(kRelaySeparator, start);
    post.calls.push_back(calls.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return post;
}

}  // namespace tenquill::platform
