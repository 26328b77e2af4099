/*
 * Looks up call arguments in a JSON body and words the errors that argument readers share.
 */
#include "bridge/invocation.hpp"

namespace tenquill::bridge {

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view message) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(message);
}

support::Result<std::optional<support::Json>> argument_value(const Invocation& call, const char* key, bool required) {
  if (std::holds_alternative<Bytes>(call.request.body)) {
    return support::Error{"command " + call.command + " expected a value for key " + key +
                          " but the IPC call used a bytes payload"};
  }
  const auto& body = std::get<support::Json>(call.request.body);
  // A JSON body that is not an object counts as having no keys.
  if (body.is_object()) {
    auto found = body.find(key);
    // When the key holds null, a required read returns that null as a value, leaving the caller to
    // judge it, and an optional read returns none.
    if (found != body.end() && !(found->is_null() && !required)) return std::optional<support::Json>(*found);
    if (found != body.end()) return std::optional<support::Json>{};
  }
  if (required) return support::Error{"command " + call.command + " missing required key " + key};
  return std::optional<support::Json>{};
}

}  // namespace tenquill::bridge
