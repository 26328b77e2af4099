// A bridge call as the native side receives it, parsed from either transport. Parsing
// is pure: no platform, no state; every failure carries the text the page sees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/platform_types.hpp"
#include "support/json.hpp"
#include "support/result.hpp"
#include "support/url.hpp"

namespace tenquill::bridge {

inline constexpr std::string_view kCallbackHeader = "Tenquill-Callback";
inline constexpr std::string_view kErrorHeader = "Tenquill-Error";
inline constexpr std::string_view kInvokeKeyHeader = "Tenquill-Invoke-Key";
inline constexpr std::string_view kResponseHeader = "Tenquill-Response";
inline constexpr std::string_view kInvokeKeyField = "__TENQUILL_INVOKE_KEY__";

using Bytes = std::vector<std::uint8_t>;
using Headers = std::vector<std::pair<std::string, std::string>>;
using RequestBody = std::variant<support::Json, Bytes>;

// A member of a JSON object body that its command hands on as it is: kept as its JSON
// text, checked as the reader checks it, instead of in the body's tree.
struct TextMember {
  std::string key;
  std::shared_ptr<const std::string> json_text;
};

struct BridgeRequest {
  std::string command;  // percent-decoded identifier
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  support::Url url;  // the caller: Origin header, or the page's URL
  RequestBody body;
  Headers headers;
  std::string invoke_key;
  std::optional<TextMember> text_member;  // beside a JSON body, not in its tree
};

// The member of a JSON object body that `command` only forwards (an emitted event's
// payload), which the scheme transport keeps as text; empty for every other command.
std::string_view forwarded_member(std::string_view command);

// The value of a header by case-insensitive name.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name);

// The largest request body the scheme transport takes: far above any real payload, and
// a bound on what one request can make the shell hold.
inline constexpr std::size_t kMaxRequestBody = std::size_t{256} << 20;

// What the body of a scheme request holds, by its content type.
enum class BodyKind { bytes, json };

// A scheme request as its headers describe it: the request with an empty body, and
// how its body is to be read.
struct SchemeHead {
  BridgeRequest request;
  BodyKind body_kind = BodyKind::bytes;
};

// Scheme transport, headers only: path, content type (one that is not implemented
// fails here already), the key, Origin and the two callback headers, first failure wins.
support::Result<SchemeHead> parse_scheme_head(const platform::SchemeRequest& request);
// The same from the request's path and its headers, which the head takes over rather
// than copies.
support::Result<SchemeHead> take_scheme_head(std::string_view path, Headers headers);
// The body by its kind: the bytes, or JSON (an empty body is the empty object).
support::Result<RequestBody> parse_scheme_body(BodyKind kind, Bytes body);
// The same into `request`: for a command with a forwarded member, that member of a JSON
// object body goes to `request.text_member` and the rest to the tree. A body that is not
// such an object is read whole, with the reader's own errors.
support::Status read_scheme_body(BodyKind kind, Bytes body, BridgeRequest& request);
// "the request body is larger than {} bytes", the limit.
std::string body_too_large_text(std::size_t limit);

// Both of the above, the body read with `body_limit`: what the whole request says.
support::Result<BridgeRequest> parse_scheme_request(platform::SchemeRequest request,
                                                    std::size_t body_limit = kMaxRequestBody);

// Message channel: the JSON text the page posted, and the page's URL.
support::Result<BridgeRequest> parse_channel_message(std::string_view text, std::string_view page_url);

// An unsigned 32-bit decimal with an optional leading "+".
std::optional<std::uint32_t> parse_u32_decimal(std::string_view text);

// Percent-decodes as UTF-8, replacing invalid sequences with U+FFFD.
std::string percent_decode_lossy(std::string_view text);

}  // namespace tenquill::bridge
