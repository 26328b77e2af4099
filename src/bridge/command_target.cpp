#include "bridge/command_target.hpp"

#include <cstdint>

namespace tenquill::bridge {

using support::Error;
using support::Result;

namespace {
// Folds an absent label into the empty string, so callers test one case for "use the caller's
// own".
Result<std::string> label_argument(const Invocation& call, const char* key) {
  auto label = read_argument<std::string>(call, key, false);
  if (!label) return std::move(label).take_error();
  return label->value_or(std::string{});
}
}  // namespace

Result<std::shared_ptr<platform::Window>> target_window(const App& app, const Invocation& call, const char* key) {
  auto label = label_argument(call, key);
  if (!label) return std::move(label).take_error();
  // The reference points into the call or the local result, and both outlive the lookup.
  const std::string& wanted = label->empty() ? call.window_label : *label;
  auto window = app.platform().window_by_label(wanted);
  if (!window) return Error{kWindowNotFound};
  return window;
}

Result<std::shared_ptr<platform::WebView>> target_webview(const App& app, const Invocation& call) {
  auto label = label_argument(call, "label");
  if (!label) return std::move(label).take_error();
  const std::string& wanted = label->empty() ? call.webview_label : *label;
  auto webview = app.platform().webview_by_label(wanted);
  if (!webview) return Error{kWebviewNotFound};
  return webview;
}

Result<std::uint32_t> required_u32(const Invocation& call, const char* key) {
  auto value = argument_value(call, key, true);
  if (!value) return std::move(value).take_error();
  const support::Json& json = **value;
  if (!json.is_number_unsigned() || json.get<std::uint64_t>() > UINT32_MAX) {
    return Error{invalid_args_text(
        key, call.command, "invalid value: " + support::to_json_text(json) + ", expected an unsigned 32-bit integer")};
  }
  return static_cast<std::uint32_t>(json.get<std::uint64_t>());
}

void answer_call(const Invocation& call, const Result<support::Json>& result) {
  if (result) {
    call.responder.resolve(*result);
  } else {
    call.responder.reject_message(result.error().message);
  }
}

void answer_call(const Invocation& call, const support::Status& status) {
  if (status) {
    // A status has no value to send, so success resolves with JSON null.
    call.responder.resolve(nullptr);
  } else {
    call.responder.reject_message(status.error().message);
  }
}

}  // namespace tenquill::bridge
