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

// Where a text stops being JSON, by line and column (both from 1), as the reader's
// message: "invalid JSON at line 1, column 6", or "invalid JSON: the text ends early".
// `byte` is the reader's 1-based position of the offending character.
std::string invalid_json_text(std::string_view text, std::size_t byte) {
  if (byte == 0 || byte > text.size()) return "invalid JSON: the text ends early";
  std::size_t line = 1;
  std::size_t column = 1;
  for (std::size_t i = 0; i + 1 < byte; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "invalid JSON at line " + std::to_string(line) + ", column " + std::to_string(column);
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
    // Parse again with exceptions only to learn where the text went wrong; the
    // library's own message names its exception classes and stays here.
    try {
      [[maybe_unused]] Json unreachable = Json::parse(text.begin(), text.end());
    } catch (const Json::parse_error& failure) {
      return Error{invalid_json_text(text, failure.byte)};
    } catch (const Json::exception&) {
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
