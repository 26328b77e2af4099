// JSON helpers over nlohmann's ordered_json: member order is kept wherever the page
// can see it. Parsing never throws: a parse failure becomes the reader's message.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/result.hpp"

namespace tenquill::support {

using Json = nlohmann::ordered_json;

Result<Json> parse_json(std::string_view text);

// Compact JSON text of a value; invalid UTF-8 in strings is replaced, never thrown on.
std::string to_json_text(const Json& value);

// A text as one JSON string literal, quotes included.
std::string json_string_literal(std::string_view text);

}  // namespace tenquill::support
