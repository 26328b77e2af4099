#include "support/json.hpp"

#include <algorithm>

namespace tenquill::support {

namespace {

// The deepest nesting of arrays and objects in a JSON text, strings skipped. The reader
// itself takes any depth, but copying, comparing and writing a value recurse once per
// level, so a deep enough value from a page would exhaust the stack of whichever
// thread touched it next.
std::size_t nesting_depth(std::string_view text) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

Result<Json> parse_json(std::string_view text, std::size_t max_depth) {
  // The reader takes a NUL byte for the end of the text and would read "{}\0junk" as
  // "{}"; JSON has no place for one, even inside a string.
  if (text.find('\0') != std::string_view::npos) return Error{"JSON text holds a NUL byte"};
  if (nesting_depth(text) > max_depth) {
    return Error{"JSON nested deeper than " + std::to_string(max_depth) + " levels"};
  }
  Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) {
    // Parse again with exceptions only to obtain the reader's own message.
    try {
      [[maybe_unused]] Json unreachable = Json::parse(text.begin(), text.end());
    } catch (const Json::exception& failure) {
      return Error{failure.what()};
    }
    return Error{"invalid JSON"};
  }
  return value;
}

std::string to_json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string json_string_literal(std::string_view text) { return to_json_text(Json(std::string(text))); }

}  // namespace tenquill::support
