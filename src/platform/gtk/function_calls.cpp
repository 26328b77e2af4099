#include "platform/gtk/function_calls.hpp"

#include <memory>

#include "support/entry_guard.hpp"

namespace tenquill::platform::gtk {

namespace {

// A string variant over the shared text itself, its terminating nul included: no copy
// of a payload of megabytes. The text is known to be valid UTF-8 without a nul.
GVariant* shared_string(const std::shared_ptr<const std::string>& text) {
  auto* keep = new std::shared_ptr<const std::string>(text);
  GBytes* bytes = g_bytes_new_with_free_func(
      text->c_str(), text->size() + 1,
      [](gpointer data) { delete static_cast<std::shared_ptr<const std::string>*>(data); }, keep);
  GVariant* value = g_variant_new_from_bytes(G_VARIANT_TYPE_STRING, bytes, TRUE);
  g_bytes_unref(bytes);
  return value;
}

// The arguments as a floating a{sv}, or null when one cannot be a string value.
GVariant* argument_dictionary(const WebView::FunctionArguments& arguments) {
  for (const auto& [name, text] : arguments) {
    if (!g_utf8_validate_len(text->data(), text->size(), nullptr)) return nullptr;
  }
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  for (const auto& [name, text] : arguments) {
    g_variant_builder_add(&builder, "{sv}", name.c_str(), shared_string(text));
  }
  return g_variant_builder_end(&builder);
}

// Hands `done` (a ScriptDone the call took) whether the script returned true, freeing
// what the engine answered.
void tell_done(gpointer data, JSCValue* value, GError* error) {
  std::unique_ptr<WebView::ScriptDone> done(static_cast<WebView::ScriptDone*>(data));
  bool ran = value != nullptr && jsc_value_is_boolean(value) && jsc_value_to_boolean(value) != FALSE;
  if (value != nullptr) g_object_unref(value);
  if (error != nullptr) g_error_free(error);
  (*done)(ran);
}

void on_function_result(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  tell_done(data, value, error);
}

void on_evaluation_result(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  tell_done(data, value, error);
}

}  // namespace

void evaluate_script(WebKitWebView* view, const std::string& script, const char* world, WebView::ScriptDone done) {
  webkit_web_view_evaluate_javascript(
      view, script.data(), static_cast<gssize>(script.size()), world, nullptr, nullptr,
      done ? support::c_entry<"web view script result", &on_evaluation_result> : nullptr,
      done ? new WebView::ScriptDone(std::move(done)) : nullptr);
}

void call_function(WebKitWebView* view, const std::string& body, const WebView::FunctionArguments& arguments,
                   const char* world, WebView::ScriptDone done) {
  GVariant* dictionary = argument_dictionary(arguments);
  if (dictionary == nullptr) {
    // json_string_literal repairs what is not UTF-8.
    evaluate_script(view, WebView::function_call_script(body, arguments), world, std::move(done));
    return;
  }
  // The dictionary is floating: the call takes it.
  webkit_web_view_call_async_javascript_function(
      view, body.data(), static_cast<gssize>(body.size()), dictionary, world, nullptr, nullptr,
      done ? support::c_entry<"web view function result", &on_function_result> : nullptr,
      done ? new WebView::ScriptDone(std::move(done)) : nullptr);
}

}  // namespace tenquill::platform::gtk
