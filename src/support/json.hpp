// JSON helpers over nlohmann's ordered_json: member order is kept wherever the page
// can see it. Parsing never throws: a parse failure becomes a message of this file's
// own that says where the text went wrong.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// A member of a JSON object text as scan_json_members finds it: the key as written,
// quotes and escapes included, and the value's text, without the white space around it.
struct JsonMemberText {
  std::string_view key;
  std::string_view value;
};

// The members of `text` when it is one JSON object that parse_json would read within
// `max_depth` (every value checked as the reader checks it: strings, escapes, UTF-8,
// numbers, nesting), in the order written; none otherwise. Builds no tree: a value can
// be handed on as text, or read later on its own.
std::optional<std::vector<JsonMemberText>> scan_json_members(std::string_view text,
                                                             std::size_t max_depth = kMaxJsonDepth);

// Whether all of `text` is one JSON value that parse_json would read within `max_depth`.
bool is_json_text(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

// Compact JSON text of a value; invalid UTF-8 in strings is replaced, never thrown on.
std::string to_json_text(const Json& value);

// A text as one JSON string literal, quotes included.
std::string json_string_literal(std::string_view text);

}  // namespace tenquill::support
