// One admitted bridge call on its way to a command: the parsed request, where it came
// from, and its responder. Arguments are read by camel-case key with the texts the
// page's client library expects.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "bridge/request.hpp"
#include "bridge/responder.hpp"
#include "config/authorization.hpp"
#include "platform/window.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace tenquill::bridge {

struct Invocation {
  std::string command;  // the bare command name of a service command
  BridgeRequest request;
  std::weak_ptr<platform::WebView> webview;
  std::string webview_label;
  std::string window_label;
  Responder responder;
  config::Admission admission;  // the caller's origin and the grants that admitted the call
};

// Reads one argument of type T from the call's JSON object body.
// Texts: "command {} missing required key {}" (absent, required),
// "command {} expected a value for key {} but the IPC call used a bytes payload",
// "invalid args `{}` for command `{}`: {}" (wrong type, or `validate` refused).
template <typename T>
support::Result<std::optional<T>> read_argument(const Invocation& call, const char* key, bool required);

// Wraps a reader's message in the invalid-arguments text.
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view message);

// The JSON value under `key`, or none when absent; same texts for a bytes body. A
// member the transport kept as text is read here, when asked for.
support::Result<std::optional<support::Json>> argument_value(const Invocation& call, const char* key, bool required);

// The JSON text of the optional argument `key`, for a command that hands it on without
// reading it: the transport's text when it kept one, otherwise the value written out;
// "null" when absent. Same texts as above for a bytes body.
support::Result<std::shared_ptr<const std::string>> argument_json_text(const Invocation& call, const char* key);

template <typename T>
support::Result<std::optional<T>> read_argument(const Invocation& call, const char* key, bool required) {
  auto value = argument_value(call, key, required);
  if (!value) return std::move(value).take_error();
  if (!value->has_value()) return std::optional<T>{};
  try {
    return std::optional<T>((*value)->template get<T>());
  } catch (const support::Json::exception& failure) {
    return support::Error{invalid_args_text(key, call.command, failure.what())};
  }
}

}  // namespace tenquill::bridge
