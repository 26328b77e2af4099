// Feeds arbitrary bytes to the readers of what a web view's relays post, and checks
// their rules: a post that is read gives back the posted bytes when its parts are
// joined again; its origin and second line hold no line break; a reply-channel post
// has a token of the allowed length and no more calls than a post carries, none of them
// holding the separator; and a text the message reader refuses has fewer than two line
// breaks or an empty origin.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/relay_posts.hpp"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tenquill::platform;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto no_line_break = [](std::string_view text) { return text.find('\n') == std::string_view::npos; };

  auto message = read_message_post(bytes);
  if (message) {
    check(!message->origin.empty() && no_line_break(message->origin) && no_line_break(message->address));
    check(std::string(message->origin) + "\n" + std::string(message->address) + "\n" + std::string(message->text) ==
          bytes);
  } else {
    check(std::count(bytes.begin(), bytes.end(), '\n') < 2 || bytes.front() == '\n');
  }

  auto reply = read_reply_post(bytes);
  if (reply) {
    check(message.has_value());  // the same two lines lead both forms
    check(!reply->token.empty() && reply->token.size() <= kMaxTokenLength && no_line_break(reply->token));
    check(!reply->calls.empty() && reply->calls.size() <= kMaxCallsPerPost);
    std::string joined = std::string(reply->origin) + "\n" + std::string(reply->token) + "\n";
    for (std::size_t i = 0; i < reply->calls.size(); ++i) {
      check(reply->calls[i].find(kRelaySeparator) == std::string_view::npos);
      if (i != 0) joined.push_back(kRelaySeparator);
      joined.append(reply->calls[i]);
    }
    check(joined == bytes);
  }
  return 0;
}
