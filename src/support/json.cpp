#include "support/json.hpp"

namespace tenquill::support {

Result<Json> parse_json(std::string_view text) {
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
