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
  if (const auto& text = call.request.text_member; text && text->key == key) {
    // Checked by the transport as the reader checks it, and written by the page's bridge.
    auto value = support::parse_json(*text->json_text, support::kMaxJsonDepth - 1);
    if (!value) return support::Error{invalid_args_text(key, call.command, value.error().message)};
    if (value->is_null() && !required) return std::optional<support::Json>{};
    return std::optional<support::Json>(std::move(value).value());
  }
  const auto& body = std::get<support::Json>(call.request.body);
  if (body.is_object()) {
    auto found = body.find(key);
    if (found != body.end() && !(found->is_null() && !required)) return std::optional<support::Json>(*found);
    if (found != body.end()) return std::optional<support::Json>{};
  }
  if (required) return support::Error{"command " + call.command + " missing required key " + key};
  return std::optional<support::Json>{};
}

}  // namespace tenquill::bridge

namespace tenquill::bridge {

support::Result<std::shared_ptr<const std::string>> argument_json_text(const Invocation& call, const char* key) {
  if (const auto& text = call.request.text_member; text && text->key == key) return text->json_text;
  if (std::holds_alternative<Bytes>(call.request.body)) return argument_value(call, key, false).take_error();
  // Written from the tree where it is, not from a copy of it.
  const auto& body = std::get<support::Json>(call.request.body);
  if (body.is_object()) {
    if (auto found = body.find(key); found != body.end()) {
      return std::make_shared<const std::string>(support::to_json_text(*found));
    }
  }
  return std::make_shared<const std::string>("null");
}

}  // namespace tenquill::bridge
