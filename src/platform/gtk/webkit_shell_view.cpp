#include "platform/gtk/webkit_shell_view.hpp"

#include "platform/engine_menu.hpp"
#include "platform/gtk/function_calls.hpp"
#include "platform/gtk/gdk_geometry.hpp"
#include "platform/gtk/reply_channel.hpp"
#include "platform/gtk/scheme_router.hpp"
#include "platform/gtk/script_worlds.hpp"
#include "platform/page_console.hpp"
#include "platform/relay_posts.hpp"
#include "support/ascii.hpp"
#include "support/embedded_resources.hpp"
#include "support/entry_guard.hpp"
#include "support/json.hpp"
#include "support/log.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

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

// The focus report, a function of its handler's name.
std::string focus_report_source() {
  return std::string(support::embedded_script("focus_report_webkitgtk").value_or("")) + "(" +
         support::json_string_literal(kFocusHandlerName) + ")";
}

// X numbers the back and forward buttons 8 and 9; the system and the page number them
// 3 and 4, with the page's `buttons` bits 8 and 16.
constexpr guint kXBackButton = 8;
constexpr guint kXForwardButton = 9;

// Both helpers take whatever is not the back button for the forward one, so on_button() filters
// out the other buttons first.
int system_button(guint x_button) { return x_button == kXBackButton ? 3 : 4; }
int buttons_bit(guint x_button) { return x_button == kXBackButton ? 8 : 16; }

// The page's `buttons` bits of the buttons X reports in the state: primary 1,
// secondary (X's 3) 2, auxiliary (X's 2) 4.
int standard_buttons(guint state) {
  // The state describes the buttons as they were just before the event and has no GDK mask for
  // buttons 8 and 9, which on_button() therefore tracks itself. Primary and secondary held
  // together give 1 | 2 = 3.
  int buttons = 0;
  if ((state & GDK_BUTTON1_MASK) != 0) buttons |= 1;
  if ((state & GDK_BUTTON3_MASK) != 0) buttons |= 2;
  if ((state & GDK_BUTTON2_MASK) != 0) buttons |= 4;
  return buttons;
}

// The pointer in the widget's coordinates; the event may come through a child window.
void position_in(GtkWidget* widget, const GdkEventButton& event, double& x, double& y) {
  // A widget without a window of its own gets its parent's here, so its allocation must be added
  // to the origin below. With that window at (100, 50) on the screen and the widget allocated at
  // (0, 40), a pointer at root (130, 120) becomes (30, 30).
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

// The origins each web context lets notify from the start. The engine asks for them
// whenever it starts a web process of the context; main thread only.
std::map<WebKitWebContext*, std::vector<std::string>>& notification_origins() {
  static std::map<WebKitWebContext*, std::vector<std::string>> origins;
  return origins;
}

void initialize_notification_permissions(WebKitWebContext* context, gpointer) {
  GList* allowed = nullptr;
  for (const std::string& origin : notification_origins()[context]) {
    allowed = g_list_append(allowed, webkit_security_origin_new_for_uri(origin.c_str()));
  }
  webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
  g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

void let_notify(WebKitWebContext* context, const std::vector<std::string>& origins) {
  auto& known = notification_origins();
  bool first = known.find(context) == known.end();
  auto& list = known[context];
  for (const std::string& origin : origins) {
    if (std::find(list.begin(), list.end(), origin) == list.end()) list.push_back(origin);
  }
  if (first) {
    g_signal_connect(
        context, "initialize-notification-permissions",
        G_CALLBACK((support::c_entry<"initialize notification permissions", &initialize_notification_permissions>)),
        nullptr);
  }
  // For the web processes started from now on; the signal covers later ones.
  initialize_notification_permissions(context, nullptr);
}

// The kinds an engine request stands for.
std::vector<WebPermission> requested_kinds(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return {WebPermission::notifications};
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return {WebPermission::clipboard_read};
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_display_device(media) != FALSE) return {WebPermission::screen};
    bool video = webkit_user_media_permission_is_for_video_device(media) != FALSE;
    bool audio = webkit_user_media_permission_is_for_audio_device(media) != FALSE;
    if (video && audio) return {WebPermission::camera, WebPermission::microphone};
    if (video) return {WebPermission::camera};
    if (audio) return {WebPermission::microphone};
    return {WebPermission::other};
  }
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return {WebPermission::geolocation};
  if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) return {WebPermission::pointer_lock};
  if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) return {WebPermission::device_info};
  if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request)) return {WebPermission::media_keys};
  if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request)) return {WebPermission::storage_access};
  return {WebPermission::other};
}

PermissionResponder responder_for(WebKitPermissionRequest* request) {
  g_object_ref(request);
  return PermissionResponder([request](PermissionDecision decision) {
    if (decision == PermissionDecision::allow) {
      webkit_permission_request_allow(request);
    } else {
      webkit_permission_request_deny(request);
    }
    g_object_unref(request);
  });
}

// A notification of the page while the engine has it.
class WebKitPageNotification final : public PageNotification {
 public:
  WebKitPageNotification(WebKitNotification* notification, std::string origin)
      : PageNotification(text_of(webkit_notification_get_title(notification)),
                         text_of(webkit_notification_get_body(notification)),
                         text_of(webkit_notification_get_tag(notification)), std::move(origin)),
        notification_(WEBKIT_NOTIFICATION(g_object_ref(notification))) {
    g_signal_connect(notification_, "closed",
                     G_CALLBACK((support::c_entry<"page notification closed", &WebKitPageNotification::on_closed>)),
                     this);
  }
  ~WebKitPageNotification() override {
    g_signal_handlers_disconnect_by_data(notification_, this);
    g_object_unref(notification_);
  }
  WebKitPageNotification(const WebKitPageNotification&) = delete;
  WebKitPageNotification& operator=(const WebKitPageNotification&) = delete;

  void clicked() override {
    if (!closed_) webkit_notification_clicked(notification_);
  }
  void close() override {
    if (closed_) return;
    closed_ = true;
    webkit_notification_close(notification_);
  }

 private:
  static std::string text_of(const char* text) { return text != nullptr ? text : ""; }
  static void on_closed(WebKitNotification*, gpointer self) {
    auto& notification = *static_cast<WebKitPageNotification*>(self);
    notification.closed_ = true;
    notification.closed_by_page();
  }

  WebKitNotification* notification_;  // our reference
  bool closed_ = false;
};

}  // namespace

// The base class is initialised before the members, so `spec.label` is read before `spec` is moved
// into `spec_`. The widget is left to build(), since shared_from_this() does not work inside a
// constructor.
WebKitShellView::WebKitShellView(MainLoop& loop, SchemeRouter& router, WebKitWebContext* context, WebViewSpec spec,
                                 std::weak_ptr<Window> window)
    : WebView(loop, spec.label, std::move(window)), router_(router), context_(context), spec_(std::move(spec)) {}

WebKitShellView::~WebKitShellView() {
  // The signals connected in build() carry a raw `this`; a widget that outlived the object with
  // them still connected would call into freed memory.
  assert(view_ == nullptr && content_ == nullptr && "a WebKitShellView must be released before it is destroyed");
}

namespace {

// Adds `source` to run at document start, in `frames`, in `world` (the page's own when
// null), kept out of the `blocked` pages.
void add_document_start_script(WebKitUserContentManager* content, const std::string& source,
                               WebKitUserContentInjectedFrames frames, const char* world, const gchar* const* blocked) {
  WebKitUserScript* script =
      world == nullptr
          ? webkit_user_script_new(source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                   blocked)
          : webkit_user_script_new_for_world(source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                             nullptr, blocked);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace

GtkWidget* WebKitShellView::build() {
  TENQUILL_ASSERT_MAIN_THREAD(loop());
  content_ = webkit_user_content_manager_new();
  std::vector<UserScript> scripts = spec_.scripts;
  if (!spec_.notification_origins.empty()) {
    let_notify(context_, spec_.notification_origins);
    scripts.insert(scripts.begin(),
                   UserScript{std::string(support::embedded_script("notification_permission_webkitgtk").value_or("")),
                              FrameScope::all_frames});
  }
  for (const UserScript& script : scripts) {
    add_document_start_script(content_, script.source,
                              script.scope == FrameScope::main_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                                                          : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                              nullptr, kNoScriptPages);
  }
  // The message channel's handler lives in the shell's world, where the relay of the
  // top frame alone reaches it.
  add_document_start_script(content_, message_relay_source(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, kShellWorld,
                            kNoScriptPages);
  add_document_start_script(content_, focus_report_source(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, kShellWorld,
                            kNoScriptPages);
  webkit_user_content_manager_register_script_message_handler_in_world(content_, kFocusHandlerName, kShellWorld);
  g_signal_connect(content_, (std::string("script-message-received::") + kFocusHandlerName).c_str(),
                   G_CALLBACK((support::c_entry<"focus script message", &WebKitShellView::on_focus_message>)), this);
  webkit_user_content_manager_register_script_message_handler_in_world(content_, kMessageHandlerName, kShellWorld);
  g_signal_connect(content_, (std::string("script-message-received::") + kMessageHandlerName).c_str(),
                   G_CALLBACK((support::c_entry<"ipc script message", &WebKitShellView::on_script_message>)), this);
  const bool developer = spec_.developer_tools == DeveloperTools::on;
  if (developer) {
    add_document_start_script(content_, console_relay_source(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, nullptr,
                              nullptr);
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
  g_signal_connect(widget, "load-failed",
                   G_CALLBACK((support::c_entry<"web view load-failed", &WebKitShellView::on_load_failed>)), this);
  g_signal_connect(
      widget, "load-failed-with-tls-errors",
      G_CALLBACK((support::c_entry<"web view load-failed-with-tls-errors", &WebKitShellView::on_tls_errors>)), this);
  g_signal_connect(
      widget, "web-process-terminated",
      G_CALLBACK((support::c_entry<"web view web-process-terminated", &WebKitShellView::on_process_terminated>)), this);
  g_signal_connect(widget, "context-menu",
                   G_CALLBACK((support::c_entry<"web view context-menu", &WebKitShellView::on_context_menu>)), this);
  g_signal_connect(
      widget, "permission-request",
      G_CALLBACK((support::c_entry<"web view permission-request", &WebKitShellView::on_permission_request>)), this);
  if (spec_.permission_state) {
    g_signal_connect(
        widget, "query-permission-state",
        G_CALLBACK((support::c_entry<"web view query-permission-state", &WebKitShellView::on_query_permission_state>)),
        this);
  }
  if (spec_.notification_handler) {
    g_signal_connect(
        widget, "show-notification",
        G_CALLBACK((support::c_entry<"web view show-notification", &WebKitShellView::on_show_notification>)), this);
  }
  router_.attach(view_, std::static_pointer_cast<WebKitShellView>(shared_from_this()));
  if (!spec_.url.empty()) webkit_web_view_load_uri(view_, spec_.url.c_str());
  return widget;
}

gboolean WebKitShellView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                           WebKitPolicyDecisionType type, gpointer self) {
  auto& view = *static_cast<WebKitShellView*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) return FALSE;
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
    // A server error's own page would commit as a document of the hosted origin, with
    // the bridge: it never commits, and the shell's page says what happened instead.
    if (webkit_uri_response_get_status_code(response) < 500) return FALSE;
    const char* uri = webkit_uri_response_get_uri(response);
    view.server_error_uri_ = uri != nullptr ? uri : "";
    webkit_policy_decision_ignore(decision);
    view.report(PageEvent{PageEventKind::load_failed, view.server_error_uri_, LoadFailure::server_error});
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (view.committed_url() == kShellPageAddress &&
      webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_OTHER) {
    // The shell's page starts no navigation of its own (its loads are the shell's,
    // of type "other"): its Retry link, a reload or a step in history only asks the
    // shell to load the hosted application again.
    webkit_policy_decision_ignore(decision);
    view.report(PageEvent{PageEventKind::retry_requested, view.committed_url(), LoadFailure::network});
    return TRUE;
  }
  // The engine opens a file dropped on a page that does not take it, and the hosted
  // application has no business with local files: such a navigation never happens.
  if (uri != nullptr && support::equals_ignoring_ascii_case(std::string_view(uri).substr(0, 5), "file:")) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

namespace {

LoadFailure classify_load_error(const GError& error) {
  if (error.domain == G_RESOLVER_ERROR) return LoadFailure::name_resolution;
  if (error.domain == G_TLS_ERROR) return LoadFailure::tls;
  if (error.domain == G_IO_ERROR && error.code == G_IO_ERROR_CONNECTION_REFUSED) return LoadFailure::connection_refused;
  if (error.domain == G_IO_ERROR && error.code == G_IO_ERROR_HOST_UNREACHABLE) return LoadFailure::connection_refused;
  return LoadFailure::network;
}

// Loads that end without a failure of the network or the server: one the user or the
// shell replaced or stopped, one a policy refused (a local file, a server error that
// was reported already), a download, a plug-in.
bool is_failure_to_report(const GError& error) {
  if (error.domain == WEBKIT_NETWORK_ERROR) {
    return error.code != WEBKIT_NETWORK_ERROR_CANCELLED && error.code != WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST;
  }
  return error.domain != WEBKIT_POLICY_ERROR && error.domain != WEBKIT_PLUGIN_ERROR &&
         error.domain != WEBKIT_DOWNLOAD_ERROR;
}

EngineMenuAction engine_action(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY: return EngineMenuAction::copy;
    case WEBKIT_CONTEXT_MENU_ACTION_CUT: return EngineMenuAction::cut;
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE: return EngineMenuAction::paste;
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT: return EngineMenuAction::paste_as_plain_text;
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE: return EngineMenuAction::delete_selection;
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL: return EngineMenuAction::select_all;
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS: return EngineMenuAction::spelling_guess;
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND: return EngineMenuAction::no_guesses_found;
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING: return EngineMenuAction::ignore_spelling;
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING: return EngineMenuAction::learn_spelling;
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR: return EngineMenuAction::ignore_grammar;
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS: return EngineMenuAction::input_methods;
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE: return EngineMenuAction::unicode;
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI: return EngineMenuAction::insert_emoji;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD: return EngineMenuAction::copy_link;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD: return EngineMenuAction::copy_image;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD: return EngineMenuAction::copy_image_address;
    case WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_CONTROLS:
    case WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_LOOP:
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY:
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PAUSE:
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_MUTE: return EngineMenuAction::media_control;
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK: return EngineMenuAction::go_back;
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD: return EngineMenuAction::go_forward;
    case WEBKIT_CONTEXT_MENU_ACTION_STOP: return EngineMenuAction::stop;
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD: return EngineMenuAction::reload;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK: return EngineMenuAction::open_link;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW: return EngineMenuAction::open_in_new_window;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK: return EngineMenuAction::download;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_AUDIO_LINK_TO_CLIPBOARD: return EngineMenuAction::copy_media_address;
    case WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN: return EngineMenuAction::enter_fullscreen;
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT: return EngineMenuAction::inspect_element;
    case WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU:
    case WEBKIT_CONTEXT_MENU_ACTION_BOLD:
    case WEBKIT_CONTEXT_MENU_ACTION_ITALIC:
    case WEBKIT_CONTEXT_MENU_ACTION_UNDERLINE:
    case WEBKIT_CONTEXT_MENU_ACTION_OUTLINE: return EngineMenuAction::font_and_style;
    default: return EngineMenuAction::other;
  }
}

// The engine's own menu in this build: what a user of the application expects.
EngineMenuPolicy engine_menu_policy() { return EngineMenuPolicy::application; }

}  // namespace

gboolean WebKitShellView::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error,
                                         gpointer self) {
  auto& view = *static_cast<WebKitShellView*>(self);
  if (error == nullptr || !is_failure_to_report(*error)) return FALSE;
  // The engine's own error page would show the raw error; the shell's page replaces it.
  view.report(
      PageEvent{PageEventKind::load_failed, failing_uri != nullptr ? failing_uri : "", classify_load_error(*error)});
  return TRUE;
}

gboolean WebKitShellView::on_tls_errors(WebKitWebView*, gchar* failing_uri, GTlsCertificate*, GTlsCertificateFlags,
                                        gpointer self) {
  auto& view = *static_cast<WebKitShellView*>(self);
  // Never an exception for the certificate: the load fails and stays failed.
  view.report(PageEvent{PageEventKind::load_failed, failing_uri != nullptr ? failing_uri : "", LoadFailure::tls});
  return TRUE;
}

void WebKitShellView::on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
  auto& view = *static_cast<WebKitShellView*>(self);
  // The document went with the process: nothing meant for it may reach the next one.
  view.document_committed({});
  view.report(PageEvent{PageEventKind::web_process_terminated, view.do_url(), LoadFailure::network});
}

gboolean WebKitShellView::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                          gpointer) {
  std::vector<WebKitContextMenuItem*> items;
  std::vector<EngineMenuAction> actions;
  for (GList* node = webkit_context_menu_get_items(menu); node != nullptr; node = node->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(node->data);
    items.push_back(item);
    actions.push_back(webkit_context_menu_item_is_separator(item) != FALSE
                          ? EngineMenuAction::separator
                          : engine_action(webkit_context_menu_item_get_stock_action(item)));
  }
  std::vector<std::size_t> kept = kept_items(actions, engine_menu_policy());
  std::string offered;
  std::size_t next = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (next < kept.size() && kept[next] == i) {
      ++next;
      if (actions[i] == EngineMenuAction::separator) continue;
      if (!offered.empty()) offered += ", ";
      offered += engine_action_name(actions[i]);
      continue;
    }
    webkit_context_menu_remove(menu, items[i]);  // the menu held the item's only reference
  }
  support::log_debug("the engine's context menu offers: " + (offered.empty() ? std::string("nothing") : offered));
  return kept.empty() ? TRUE : FALSE;  // nothing left: no menu at all
}

void WebKitShellView::report(PageEvent event) {
  if (!spec_.page_event_handler) return;
  // Never inside the engine's signal: the handler loads pages in this view.
  std::weak_ptr<WebView> weak = weak_from_this();
  (void)loop().post([handler = spec_.page_event_handler, weak, event = std::move(event)] {
    if (auto view = weak.lock(); view && !view->is_destroyed()) handler(weak, event);
  });  // a loop that ended takes the event along
}

void WebKitShellView::do_load_url(const std::string& url) {
  if (view_ != nullptr) webkit_web_view_load_uri(view_, url.c_str());
}

void WebKitShellView::do_show_shell_page(const std::string& html) {
  if (view_ != nullptr) webkit_web_view_load_html(view_, html.c_str(), kShellPageAddress);
}

gboolean WebKitShellView::on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer self) {
  auto& view = *static_cast<WebKitShellView*>(self);
  WebPermissionRequest asked{requested_kinds(request), view.committed_origin(), RequestingFrame::main_frame};
  if (view.is_destroyed() || !view.spec_.permission_handler) {
    webkit_permission_request_deny(request);
    return TRUE;
  }
  // The engine keeps frames of other origins from asking for the rest (notifications
  // and, unless the page delegates them, devices): what reaches here is the page's. A
  // read of the clipboard may come from any frame: the focused document is the one
  // that asks.
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request) && !view.top_focused_) asked.frame = RequestingFrame::other_frame;
  view.decide(request, std::move(asked));
  return TRUE;
}

void WebKitShellView::on_focus_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  auto& view = *static_cast<WebKitShellView*>(self);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  view.top_focused_ = jsc_value_is_boolean(value) && jsc_value_to_boolean(value) != FALSE;
}

void WebKitShellView::decide(WebKitPermissionRequest* request, WebPermissionRequest asked) {
  PermissionHandler handler = spec_.permission_handler;  // the handler may destroy the view
  handler(weak_from_this(), std::move(asked), responder_for(request));
}

gboolean WebKitShellView::on_query_permission_state(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer self) {
  auto& view = *static_cast<WebKitShellView*>(self);
  if (view.is_destroyed() || !view.spec_.permission_state) return FALSE;
  const char* name = webkit_permission_state_query_get_name(query);
  WebKitSecurityOrigin* origin = webkit_permission_state_query_get_security_origin(query);
  std::string origin_text = "null";
  if (origin != nullptr) {
    if (char* text = webkit_security_origin_to_string(origin)) {
      origin_text = text;
      g_free(text);
    }
  }
  PermissionState state = view.spec_.permission_state(name != nullptr ? name : "", origin_text);
  webkit_permission_state_query_finish(query, state == PermissionState::granted  ? WEBKIT_PERMISSION_STATE_GRANTED
                                              : state == PermissionState::prompt ? WEBKIT_PERMISSION_STATE_PROMPT
                                                                                 : WEBKIT_PERMISSION_STATE_DENIED);
  return TRUE;
}

gboolean WebKitShellView::on_show_notification(WebKitWebView*, WebKitNotification* notification, gpointer self) {
  auto& view = *static_cast<WebKitShellView*>(self);
  if (view.is_destroyed() || !view.spec_.notification_handler) return FALSE;
  auto page = std::make_shared<WebKitPageNotification>(notification, view.committed_origin());
  NotificationHandler handler = view.spec_.notification_handler;  // the handler may destroy the view
  handler(view.weak_from_this(), std::move(page));
  return TRUE;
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
    webkit_user_content_manager_unregister_script_message_handler_in_world(content_, kFocusHandlerName, kShellWorld);
    g_object_unref(content_);
    content_ = nullptr;
  }
}

// The result points into `spec_` and is good only as long as this view, which is why the router
// copies the handler before calling it. The length test rejects prefixes: "apps" matches "app"
// over three characters, but 4 != 3.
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
  view.top_focused_ = false;  // until the new document tells
  const char* uri = webkit_web_view_get_uri(native);
  view.document_committed(uri != nullptr ? uri : "");
  view.report(PageEvent{PageEventKind::committed, view.committed_url(), LoadFailure::network});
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
  if ((key == GDK_KEY_F12 && modifiers == 0) ||
      (key == GDK_KEY_i && modifiers == (GDK_CONTROL_MASK | GDK_SHIFT_MASK))) {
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
  if (!message || message->origin != committed_origin ||
      page_origin(std::string(message->address)) != committed_origin) {
    return;
  }
  MessageHandler handler = view.spec_.ipc_handler;  // the handler may destroy the view
  handler(view.weak_from_this(), std::string(message->text), std::string(message->address));
}

// Each press is compared with the one before it, not with the first of the series. With a limit of
// 400 ms, presses at 1000, 1300 and 1650 count 1, 2 and 3, and one at 2100 starts again at 1.
int WebKitShellView::count_click(const GdkEventButton& event) {
  // These values stand when there are no settings to read from.
  gint double_click_time = 400;
  gint double_click_distance = 5;
  if (GtkSettings* settings = gtk_settings_get_default()) {
    g_object_get(settings, "gtk-double-click-time", &double_click_time, "gtk-double-click-distance",
                 &double_click_distance, nullptr);
  }
  // Both times are unsigned 32-bit values, so their difference stays right when the clock wraps
  // around between two presses.
  bool again = last_press_.count > 0 && last_press_.button == event.button &&
               event.time - last_press_.time <= static_cast<guint32>(double_click_time) &&
               std::abs(event.x_root - last_press_.x_root) <= double_click_distance &&
               std::abs(event.y_root - last_press_.y_root) <= double_click_distance;
  last_press_ = LastPress{event.button, event.time, event.x_root, event.y_root, again ? last_press_.count + 1 : 1};
  return last_press_.count;
}

gboolean WebKitShellView::on_button(GtkWidget* widget, GdkEventButton* event, gpointer self) {
  auto& view = *static_cast<WebKitShellView*>(self);
  // FALSE passes the event on to the engine, which thus keeps the ordinary buttons, and the extra
  // ones too when no handler is set. TRUE keeps the event from it.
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
    // Updated before `buttons` is put together, so a press includes its own button and a release
    // no longer does. Pressing back with the primary button held gives 1 | 8 = 9, and letting it
    // go gives 1.
    view.extra_buttons_down_ |= buttons_bit(event->button);
    extra.click_count = view.count_click(*event);
  } else {
    view.extra_buttons_down_ &= ~buttons_bit(event->button);
    // A release repeats the count of its press. If the other extra button was pressed in between,
    // that count is gone and 1 is reported.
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
  // No script world is named, so the script runs in the page's own. No callback is given either,
  // so its result and any error go unreported here.
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void WebKitShellView::do_evaluate_script_for_result(const std::string& script, ScriptDone done) {
  if (view_ == nullptr) return;
  gtk::evaluate_script(view_, script, nullptr, std::move(done));
}

void WebKitShellView::do_call_function(const std::string& body, const FunctionArguments& arguments, ScriptDone done) {
  if (view_ == nullptr) return;
  call_function(view_, body, arguments, nullptr, std::move(done));
}

void WebKitShellView::execute_editing_command(const char* command) {
  if (view_ != nullptr) webkit_web_view_execute_editing_command(view_, command);
}

// May already name a page that has not been committed; `committed_uri_` is the one to use for the
// origin of a message.
std::string WebKitShellView::do_url() const {
  if (view_ == nullptr) return {};
  const char* uri = webkit_web_view_get_uri(view_);
  return uri != nullptr ? uri : "";
}

PhysicalPosition WebKitShellView::do_position() const {
  if (view_ == nullptr) return {};
  GtkAllocation allocation{};
  gtk_widget_get_allocation(GTK_WIDGET(view_), &allocation);
  // GTK gives allocations in logical pixels, so the widget's scale factor is needed to reach
  // physical ones.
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
