// What a web view's relays post to the shell. A relay runs in a script world of the
// shell's own, in the top frame only, and names the document it runs in, which the page
// cannot change from its own world:
//
// - the message channel's relay posts the document's origin, a line break, its
//   address, a line break and the page's text;
// - the reply channel's relay posts the document's origin, a line break, the
//   document's random token, a line break and the calls of one turn, separated by the
//   record separator (which no JSON text holds).
//
// A serialised origin, an address and a token never hold a line break. The readers
// take any bytes and return views into them.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace tenquill::platform {

// Between the calls of one reply-channel post and between the answers of one reply.
inline constexpr char kRelaySeparator = '\x1e';
// A reply-channel post carries at most this many calls.
inline constexpr std::size_t kMaxCallsPerPost = 512;
// A relay's token is 32 hexadecimal digits; a longer one is not a relay's.
inline constexpr std::size_t kMaxTokenLength = 64;

struct MessagePost {
  std::string_view origin;
  std::string_view address;
  std::string_view text;
};

// None when `posted` does not have the message relay's form.
std::optional<MessagePost> read_message_post(std::string_view posted);

struct ReplyPost {
  std::string_view origin;
  std::string_view token;
  std::vector<std::string_view> calls;  // at least one, possibly empty texts
};

// None when `posted` does not have the reply relay's form: no origin, a token that is
// empty or too long, or more calls than a post carries.
std::optional<ReplyPost> read_reply_post(std::string_view posted);

}  // namespace tenquill::platform
