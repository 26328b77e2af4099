// A bridge call as the native side receives it, parsed from either transport. Parsing
// is pure: no platform, no state; every failure carries the text the page sees.
#pragma once

#include <cstdint>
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

struct BridgeRequest {
  std::string command;  // percent-decoded identifier
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  support::Url url;  // the caller: Origin header, or the page's URL
  RequestBody body;
  Headers headers;
  std::string invoke_key;
};

// The value of a header by case-insensitive name.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name);

// Scheme transport: path, content type, the key, Origin, the two callback headers and
// the body, first failure wins.
support::Result<BridgeRequest> parse_scheme_request(const platform::SchemeRequest& request);
// The same, taking the body and headers over instead of copying them: what the scheme
// handler uses, since a body may be megabytes.
support::Result<BridgeRequest> parse_scheme_request(platform::SchemeRequest&& request);

// Message channel: the JSON text the page posted, and the page's URL.
support::Result<BridgeRequest> parse_channel_message(std::string_view text, std::string_view page_url);

// An unsigned 32-bit decimal with an optional leading "+".
std::optional<std::uint32_t> parse_u32_decimal(std::string_view text);

// Percent-decodes as UTF-8, replacing invalid sequences with U+FFFD.
std::string percent_decode_lossy(std::string_view text);

}  // namespace tenquill::bridge
