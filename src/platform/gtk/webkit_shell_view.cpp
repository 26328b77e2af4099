#include "platform/gtk/webkit_shell_view.hpp"

#include "platform/gtk/gdk_geometry.hpp"
#include "platform/page_console.hpp"
#include "platform/gtk/reply_channel.hpp"
#include "platform/gtk/scheme_router.hpp"
#include "platform/gtk/script_worlds.hpp"
#include "platform/relay_posts.hpp"
#include "support/ascii.hpp"
#include "support/embedded_resources.hpp"
#include "support/entry_guard.hpp"
#include "support/json.hpp"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <optional>

namespace tenquill::platform::gtk {

namespace {

// The message channel's relay, a function of the handler's name and the event it
// listens for.
std::string message_relay_source() {
  return std::string(support::embedded_script("message_relay_webkitgtk").value_or("")) + "(" +
         support::json_string_literal(kMessageHandlerName) + ", " + support::json_string_literal(kMessagePostEvent) +
         ")";
}

// The console relay's message handler, in the page's own world (developer tools only).
constexpr const char* kConsoleHandlerName = "tenquillConsole";

std::string console_relay_source() {
  return std::string(support::embedded_script("console_relay_webkitgtk").value_or("")) + "(" +
         support::json_string_literal(kConsoleHandlerName) + ")";
}

void on_script_result(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<WebView::ScriptDone> done(static_cast<WebView::ScriptDone*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  bool ran = value != nullptr && jsc_value_is_boolean(value) && jsc_value_to_boolean(value) != FALSE;
  if (value != nullptr) g_object_unref(value);
  if (error != nullptr) g_error_free(error);
  (*done)(ran);
}

// X numbers the back and forward buttons 8 and 9; the system and the page number them
// 3 and 4, with the page's `buttons` bits 8 and 16.
constexpr guint kXBackButton = 8;
constexpr guint kXForwardButton = 9;

int system_button(guint x_button) { return x_button == kXBackButton ? 3 : 4; }
int buttons_bit(guint x_button) { return x_button == kXBackButton ? 8 : 16; }

// The page's `buttons` bits of the buttons X reports in the state: primary 1,
// secondary (X's 3) 2, auxiliary (X's 2) 4.
int standard_buttons(guint state) {
  int buttons = 0;
  if ((state & GDK_BUTTON1_MASK) != 0) buttons |= 1;
  if ((state & GDK_BUTTON3_MASK) != 0) buttons |= 2;
  if ((state & GDK_BUTTON2_MASK) != 0) buttons |= 4;
  return buttons;
}

// The pointer in the widget's coordinates; the event may come through a child window.
void position_in(GtkWidget* widget, const GdkEventButton& event, double& x, double& y) {
  GdkWindow* own = gtk_widget_get_window(widget);
  if (event.window == own && gtk_widget_get_has_window(widget)) {
    x = event.x;
    y = event.y;
    return;
  }
  int origin_x = 0;
  int origin_y = 0;
  if (own != nullptr) gdk_window_get_origin(own, &origin_x, &origin_y);
  if (!gtk_widget_get_has_window(widget)) {
    GtkAllocation allocation{};
    gtk_widget_get_allocation(widget, &allocation);
    origin_x += allocation.x;
    origin_y += allocation.y;
  }
  x = event.x_root - origin_x;
  y = event.y_root - origin_y;
}

}  // namespace

WebKitShellView::WebKitShellView(MainLoop& loop, SchemeRouter& router, WebKitWebContext* context, WebViewSpec spec,
                                 std::weak_ptr<Window> window)
    : WebView(loop, spec.label, std::move(window)), router_(router), context_(context), spec_(std::move(spec)) {}

WebKitShellView::~WebKitShellView() {
  assert(view_ == nullptr && content_ == nullptr && "a WebKitShellView must be released before it is destroyed");
}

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
  // The message channel's handler lives in the shell's world, where the relay of the
  // top frame alone reaches it.
  std::string relay_source = message_relay_source();
  WebKitUserScript* relay =
      webkit_user_script_new_for_world(relay_source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kShellWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, relay);
  webkit_user_script_unref(relay);
  webkit_user_content_manager_register_script_message_handler_in_world(content_, kMessageHandlerName, kShellWorld);
  g_signal_connect(content_, (std::string("script-message-received::") + kMessageHandlerName).c_str(),
                   G_CALLBACK((support::c_entry<"ipc script message", &WebKitShellView::on_script_message>)), this);
  const bool developer = spec_.developer_tools == DeveloperTools::on;
  if (developer) {
    std::string console_source = console_relay_source();
    WebKitUserScript* console_relay =
        webkit_user_script_new(console_source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, console_relay);
    webkit_user_script_unref(console_relay);
    webkit_user_content_manager_register_script_message_handler(content_, kConsoleHandlerName);
    g_signal_connect(content_, (std::string("script-message-received::") + kConsoleHandlerName).c_str(),
                     G_CALLBACK((support::c_entry<"console script message", &WebKitShellView::on_console_message>)),
                     this);
  }
  for (const auto& [scheme, handler] : spec_.scheme_handlers) router_.register_scheme(context_, scheme);

  GtkWidget* widget = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content_, nullptr));
  view_ = WEBKIT_WEB_VIEW(widget);
  if (spec_.reply_channel) {
    reply_channel_ = std::make_unique<ReplyChannel>(loop(), content_, view_, *spec_.reply_channel, weak_from_this());
  }
  // The inspector is a developer build's alone.
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view_), developer ? TRUE : FALSE);
  if (developer) {
    g_signal_connect(widget, "key-press-event",
                     G_CALLBACK((support::c_entry<"web view key-press-event", &WebKitShellView::on_developer_key>)),
                     this);
  }
  g_signal_connect(widget, "load-changed",
                   G_CALLBACK((support::c_entry<"web view load-changed", &WebKitShellView::on_load_changed>)), this);
  g_signal_connect(widget, "button-press-event",
                   G_CALLBACK((support::c_entry<"web view button-press-event", &WebKitShellView::on_button>)), this);
  g_signal_connect(widget, "button-release-event",
                   G_CALLBACK((support::c_entry<"web view button-release-event", &WebKitShellView::on_button>)), this);
  g_signal_connect(widget, "decide-policy",
                   G_CALLBACK((support::c_entry<"web view decide-policy", &WebKitShellView::on_decide_policy>)), this);
  router_.attach(view_, std::static_pointer_cast<WebKitShellView>(shared_from_this()));
  if (!spec_.url.empty()) webkit_web_view_load_uri(view_, spec_.url.c_str());
  return widget;
}

gboolean WebKitShellView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                           WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // The engine opens a file dropped on a page that does not take it, and the hosted
  // application has no business with local files: such a navigation never happens.
  if (uri != nullptr && support::equals_ignoring_ascii_case(std::string_view(uri).substr(0, 5), "file:")) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

void WebKitShellView::release() {
  TENQUILL_ASSERT_MAIN_THREAD(loop());
  mark_destroyed();
  if (view_ != nullptr) {
    g_signal_handlers_disconnect_by_data(view_, this);
    router_.detach(view_);
  }
  view_ = nullptr;
  reply_channel_.reset();
  if (content_ != nullptr) {
    g_signal_handlers_disconnect_by_data(content_, this);
    webkit_user_content_manager_unregister_script_message_handler_in_world(content_, kMessageHandlerName, kShellWorld);
    if (spec_.developer_tools == DeveloperTools::on) {
      webkit_user_content_manager_unregister_script_message_handler(content_, kConsoleHandlerName);
    }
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

void WebKitShellView::on_load_changed(WebKitWebView* native, WebKitLoadEvent event, gpointer self) {
  auto& view = *static_cast<WebKitShellView*>(self);
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const char* uri = webkit_web_view_get_uri(native);
  view.document_committed(uri != nullptr ? uri : "");
}

void WebKitShellView::do_toggle_inspector() {
  TENQUILL_ASSERT_MAIN_THREAD(loop());
  if (view_ == nullptr || spec_.developer_tools != DeveloperTools::on) return;
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_);
  // The inspector has a web view of its own while it is shown.
  if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
}

gboolean WebKitShellView::on_developer_key(GtkWidget*, GdkEventKey* event, gpointer self) {
  auto& view = *static_cast<WebKitShellView*>(self);
  if (view.view_ == nullptr) return FALSE;
  const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  const guint key = gdk_keyval_to_lower(event->keyval);
  const bool control = modifiers == GDK_CONTROL_MASK;
  if ((key == GDK_KEY_F5 && modifiers == 0) || (key == GDK_KEY_r && control)) {
    webkit_web_view_reload(view.view_);
    return TRUE;
  }
  if ((key == GDK_KEY_F12 && modifiers == 0) || (key == GDK_KEY_i && modifiers == (GDK_CONTROL_MASK | GDK_SHIFT_MASK))) {
    view.do_toggle_inspector();
    return TRUE;
  }
  return FALSE;
}

void WebKitShellView::on_console_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  auto& view = *static_cast<WebKitShellView*>(self);
  if (view.is_destroyed()) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  std::optional<std::string> line;
  if (char* text = jsc_value_to_string(value)) {
    line = page_console_line(text);
    g_free(text);
  }
  if (line) std::fprintf(stderr, "%s\n", line->c_str());
}

void WebKitShellView::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  auto& view = *static_cast<WebKitShellView*>(self);
  if (view.is_destroyed() || !view.spec_.ipc_handler) return;
  std::string posted;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  if (char* text = jsc_value_to_string(value)) {
    posted = text;
    g_free(text);
  }
  auto message = read_message_post(posted);
  // Only the document the view has committed speaks for it: not one it is leaving, nor
  // a late message of one it left. Its relay names the document, which the page cannot
  // change; the view's address may already name the next page after a redirect.
  const std::string& committed_origin = view.committed_origin();
  if (!message || message->origin != committed_origin || page_origin(std::string(message->address)) != committed_origin) {
    return;
  }
  MessageHandler handler = view.spec_.ipc_handler;  // the handler may destroy the view
  handler(view.weak_from_this(), std::string(message->text), std::string(message->address));
}

int WebKitShellView::count_click(const GdkEventButton& event) {
  gint double_click_time = 400;
  gint double_click_distance = 5;
  if (GtkSettings* settings = gtk_settings_get_default()) {
    g_object_get(settings, "gtk-double-click-time", &double_click_time, "gtk-double-click-distance",
                 &double_click_distance, nullptr);
  }
  bool again = last_press_.count > 0 && last_press_.button == event.button &&
               event.time - last_press_.time <= static_cast<guint32>(double_click_time) &&
               std::abs(event.x_root - last_press_.x_root) <= double_click_distance &&
               std::abs(event.y_root - last_press_.y_root) <= double_click_distance;
  last_press_ = LastPress{event.button, event.time, event.x_root, event.y_root, again ? last_press_.count + 1 : 1};
  return last_press_.count;
}

gboolean WebKitShellView::on_button(GtkWidget* widget, GdkEventButton* event, gpointer self) {
  auto& view = *static_cast<WebKitShellView*>(self);
  if (event->button != kXBackButton && event->button != kXForwardButton) return FALSE;
  if (view.is_destroyed() || !view.spec_.extra_mouse_button_handler) return FALSE;
  // The toolkit adds a double and triple press after the second and third plain press;
  // those were counted already.
  if (event->type == GDK_2BUTTON_PRESS || event->type == GDK_3BUTTON_PRESS) return TRUE;
  if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) return FALSE;

  ExtraMouseButtonEvent extra;
  extra.button = system_button(event->button);
  extra.pressed = event->type == GDK_BUTTON_PRESS;
  if (extra.pressed) {
    view.extra_buttons_down_ |= buttons_bit(event->button);
    extra.click_count = view.count_click(*event);
  } else {
    view.extra_buttons_down_ &= ~buttons_bit(event->button);
    extra.click_count = view.last_press_.button == event->button ? view.last_press_.count : 1;
  }
  extra.buttons = standard_buttons(event->state) | view.extra_buttons_down_;
  position_in(widget, *event, extra.x, extra.y);
  extra.ctrl = (event->state & GDK_CONTROL_MASK) != 0;
  extra.shift = (event->state & GDK_SHIFT_MASK) != 0;
  extra.alt = (event->state & GDK_MOD1_MASK) != 0;
  // Super stands in for the Command key, as it does for hot keys.
  extra.meta = (event->state & (GDK_SUPER_MASK | GDK_MOD4_MASK)) != 0;
  ExtraMouseButtonHandler handler = view.spec_.extra_mouse_button_handler;  // the handler may destroy the view
  handler(view.weak_from_this(), extra);
  return TRUE;
}

void WebKitShellView::do_evaluate_script(const std::string& script) {
  if (view_ == nullptr) return;
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void WebKitShellView::do_evaluate_script_for_result(const std::string& script, ScriptDone done) {
  if (view_ == nullptr) return;
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, support::c_entry<"web view script result", &on_script_result>,
                                      new ScriptDone(std::move(done)));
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
