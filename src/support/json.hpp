// JSON helpers over nlohmann's ordered_json: member order is kept wherever the page
// can see it. Parsing never throws: a parse failure becomes a message of this file's
// own that says where the text went wrong.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/result.hpp"

namespace tenquill::support {

using Json = nlohmann::ordered_json;

// Arrays and objects nested deeper than this are refused: values this deep are no
// page's real data, and working on them recurses once per level.
inline constexpr std::size_t kMaxJsonDepth = 512;

// Fails with "invalid JSON at line {}, column {}", "invalid JSON: the text ends early",
// "JSON text holds a NUL byte", or "JSON nested deeper than 512 levels" (the depth
// given, when one is).
Result<Json> parse_json(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

// Compact JSON text of a value; invalid UTF-8 in strings is replaced, never thrown on.
std::string to_json_text(const Json& value);

// A text as one JSON string literal, quotes included.
std::string json_string_literal(std::string_view text);

}  // namespace tenquill::support
