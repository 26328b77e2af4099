// One admitted bridge call on its way to a command: the parsed request, where it came
// from, and its responder. Arguments are read by camel-case key with the texts the
// page's client library expects.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The JSON shapes an argument reader accepts, and how its argument error names them
// ("expected a string"). The check comes before the conversion: the JSON library's
// own exception texts never reach the page, and a number is never silently wrapped
// or truncated into an unsigned one. A reader for another type declares its shape here.
template <typename T>
struct ArgumentShape;

template <>
struct ArgumentShape<std::string> {
  static constexpr std::string_view expected = "a string";
  static bool accepts(const support::Json& value) { return value.is_string(); }
};

template <>
struct ArgumentShape<bool> {
  static constexpr std::string_view expected = "a boolean";
  static bool accepts(const support::Json& value) { return value.is_boolean(); }
};

template <>
struct ArgumentShape<double> {
  static constexpr std::string_view expected = "a number";
  static bool accepts(const support::Json& value) { return value.is_number(); }
};

template <>
struct ArgumentShape<std::uint32_t> {
  static constexpr std::string_view expected = "an unsigned 32-bit integer";
  static bool accepts(const support::Json& value) {
    return value.is_number_unsigned() && value.get<std::uint64_t>() <= UINT32_MAX;
  }
};

template <>
struct ArgumentShape<std::uint64_t> {
  static constexpr std::string_view expected = "an unsigned integer";
  static bool accepts(const support::Json& value) { return value.is_number_unsigned(); }
};

template <>
struct ArgumentShape<std::vector<std::string>> {
  static constexpr std::string_view expected = "an array of strings";
  static bool accepts(const support::Json& value) {
    return value.is_array() &&
           std::all_of(value.begin(), value.end(), [](const auto& item) { return item.is_string(); });
  }
};

// "expected a string", and so on: the reader's message inside the argument error.
template <typename T>
std::string expected_text() {
  return "expected " + std::string(ArgumentShape<T>::expected);
}

// The value as a T, or the reader's message when it has another shape.
template <typename T>
support::Result<T> convert_argument(const support::Json& value) {
  if (!ArgumentShape<T>::accepts(value)) return support::Error{expected_text<T>()};
  return value.template get<T>();
}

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
  auto converted = convert_argument<T>(**value);
  if (!converted) return support::Error{invalid_args_text(key, call.command, converted.error().message)};
  return std::optional<T>(std::move(converted).value());
}

}  // namespace tenquill::bridge
