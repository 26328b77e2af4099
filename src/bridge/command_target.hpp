// What the core commands share: the window or web view a call is about, and the
// answering of a call from a result. Main thread (lookups are safe on any thread).
#pragma once

#include <memory>

#include "bridge/app.hpp"
#include "bridge/invocation.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace tenquill::bridge {

inline constexpr const char* kWindowNotFound = "window not found";
inline constexpr const char* kWebviewNotFound = "webview not found";

// The window named by the text argument `key` ("label" for the window commands), or
// the caller's own window when the argument is absent or empty.
// Errors: "window not found", the argument-error texts.
support::Result<std::shared_ptr<platform::Window>> target_window(const App& app, const Invocation& call,
                                                                 const char* key = "label");
// The same for web views: "webview not found".
support::Result<std::shared_ptr<platform::WebView>> target_webview(const App& app, const Invocation& call);

// Resolves the call with the value (null for a status), or rejects it with the error's
// text.
void answer_call(const Invocation& call, const support::Result<support::Json>& result);
void answer_call(const Invocation& call, const support::Status& status);

// Reads a required or optional argument and turns its absence into an empty optional.
template <typename T>
support::Result<std::optional<T>> optional_argument(const Invocation& call, const char* key) {
  return read_argument<T>(call, key, false);
}
template <typename T>
support::Result<T> required_argument(const Invocation& call, const char* key) {
  auto value = read_argument<T>(call, key, true);
  if (!value) return std::move(value).take_error();
  return std::move(**value);
}

// A required unsigned 32-bit integer. Unlike `read_argument<std::uint32_t>`, negative,
// fractional and too large numbers are refused rather than converted.
support::Result<std::uint32_t> required_u32(const Invocation& call, const char* key);

}  // namespace tenquill::bridge
