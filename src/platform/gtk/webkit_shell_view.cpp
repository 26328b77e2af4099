#include "platform/gtk/webkit_shell_view.hpp"

#include "platform/gtk/gdk_geometry.hpp"
#include "platform/gtk/scheme_router.hpp"

namespace tenquill::platform::gtk {

namespace {
constexpr const char* kMessageHandlerName = "ipc";
}

WebKitShellView::WebKitShellView(MainLoop& loop, SchemeRouter& router, WebViewSpec spec, std::weak_ptr<Window> window)
    : WebView(loop, spec.label, std::move(window)), router_(router), spec_(std::move(spec)) {}

GtkWidget* WebKitShellView::build() {
  TENQUILL_ASSERT_MAIN_THREAD(loop());
  content_ = webkit_user_content_manager_new();
  for (const UserScript& script : spec_.scripts) {
    WebKitUserScript* user_script = webkit_user_script_new(
        script.source.c_str(),
        script.scope == FrameScope::main_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                                     : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, user_script);
    webkit_user_script_unref(user_script);
  }
  webkit_user_content_manager_register_script_message_handler(content_, kMessageHandlerName);
  g_signal_connect(content_, "script-message-received::ipc", G_CALLBACK(&WebKitShellView::on_script_message), this);

  for (const auto& [scheme, handler] : spec_.scheme_handlers) router_.register_scheme(scheme);

  GtkWidget* widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content_, nullptr));
  view_ = WEBKIT_WEB_VIEW(widget);
  // The shell offers no developer tools.
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view_), FALSE);
  router_.attach(view_, std::static_pointer_cast<WebKitShellView>(shared_from_this()));
  if (!spec_.url.empty()) webkit_web_view_load_uri(view_, spec_.url.c_str());
  return widget;
}

void WebKitShellView::release() {
  TENQUILL_ASSERT_MAIN_THREAD(loop());
  mark_destroyed();
  if (view_ != nullptr) router_.detach(view_);
  view_ = nullptr;
  if (content_ != nullptr) {
    g_signal_handlers_disconnect_by_data(content_, this);
    g_object_unref(content_);
    content_ = nullptr;
  }
}

const SchemeHandler* WebKitShellView::scheme_handler(std::string_view scheme) const {
  for (const auto& [name, handler] : spec_.scheme_handlers) {
    if (g_ascii_strncasecmp(name.c_str(), scheme.data(), scheme.size()) == 0 && name.size() == scheme.size()) {
      return &handler;
    }
  }
  return nullptr;
}

void WebKitShellView::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  auto& view = *static_cast<WebKitShellView*>(self);
  if (view.is_destroyed() || !view.spec_.ipc_handler) return;
  std::string message;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (char* text = jsc_value_to_string(value)) {
    message = text;
    g_free(text);
  }
  MessageHandler handler = view.spec_.ipc_handler;  // the handler may destroy the view
  handler(view.weak_from_this(), std::move(message), view.do_url());
}

void WebKitShellView::do_evaluate_script(const std::string& script) {
  if (view_ == nullptr) return;
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void WebKitShellView::execute_editing_command(const char* command) {
  if (view_ != nullptr) webkit_web_view_execute_editing_command(view_, command);
}

std::string WebKitShellView::do_url() const {
  if (view_ == nullptr) return {};
  const char* uri = webkit_web_view_get_uri(view_);
  return uri != nullptr ? uri : "";
}

PhysicalPosition WebKitShellView::do_position() const {
  if (view_ == nullptr) return {};
  GtkAllocation allocation{};
  gtk_widget_get_allocation(GTK_WIDGET(view_), &allocation);
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(view_));
  return {to_physical_coordinate(allocation.x, scale), to_physical_coordinate(allocation.y, scale)};
}

PhysicalSize WebKitShellView::do_size() const {
  if (view_ == nullptr) return {};
  GtkAllocation allocation{};
  gtk_widget_get_allocation(GTK_WIDGET(view_), &allocation);
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(view_));
  return {to_physical_length(allocation.width, scale), to_physical_length(allocation.height, scale)};
}

}  // namespace tenquill::platform::gtk
