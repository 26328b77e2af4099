// The web view of the desktop backend: a WebKitGTK web view with its own user content
// manager, on the web context of its data store (see web_contexts.hpp). It holds the
// page's document-start scripts with their frame scope, the message handler "ipc", the
// private reply channel (`ReplyChannel`) and the custom schemes (served through the
// `SchemeRouter`).
// The back and forward mouse buttons (X buttons 8 and 9) go to the WebViewSpec's extra
// mouse button handler instead of the engine, when it has one.
// A view with developer tools (a developer build's) also has the engine's inspector
// (F12, Ctrl+Shift+I), reloads on F5 and Ctrl+R, and prints the page's console on
// standard error (see page_console.hpp); a view without them has none of these.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "platform/window.hpp"

namespace tenquill::platform::gtk {

class ReplyChannel;
class SchemeRouter;

class WebKitShellView final : public WebView {
 public:
  // `context` is the web context of the data store `spec` names; it outlives the view.
  WebKitShellView(MainLoop& loop, SchemeRouter& router, WebKitWebContext* context, WebViewSpec spec,
                  std::weak_ptr<Window> window);
  // Asserts that `release` ran, so that no signal of the native view reaches freed
  // memory.
  ~WebKitShellView() override;

  // Main thread. Builds the native view (scripts, message handler, schemes) and starts
  // loading the page. The returned widget belongs to the caller's widget tree.
  GtkWidget* build();
  // Main thread: the native view is going away; forget it and stop its callbacks.
  void release();

  // Main thread: runs one of WebKit's editing commands ("Copy", "Paste", "SelectAll",
  // …) in the page, as the Edit menu's items do.
  void execute_editing_command(const char* command);

  // The handler for requests of `scheme`, or none. Main thread.
  const SchemeHandler* scheme_handler(std::string_view scheme) const;

 protected:
  void do_evaluate_script(const std::string& script) override;
  void do_evaluate_script_for_result(const std::string& script, ScriptDone done) override;
  void do_call_function(const std::string& body, const FunctionArguments& arguments, ScriptDone done) override;
  void do_load_url(const std::string& url) override;
  void do_show_shell_page(const std::string& html) override;
  std::string do_url() const override;
  PhysicalPosition do_position() const override;
  PhysicalSize do_size() const override;
  bool do_has_developer_tools() const override { return spec_.developer_tools == DeveloperTools::on; }
  void do_toggle_inspector() override;

 private:
  // Developer tools only: "key-press-event" of the view, before the engine sees it;
  // TRUE for the reload and inspector keys, which the page then never sees.
  static gboolean on_developer_key(GtkWidget* widget, GdkEventKey* event, gpointer self);
  // Developer tools only: the console relay's posts.
  static void on_console_message(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer self);

  // "load-changed": on a commit, the page whose documents may speak for the view.
  static void on_load_changed(WebKitWebView* native, WebKitLoadEvent event, gpointer self);
  static void on_script_message(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer self);
  // "button-press-event" and "button-release-event": TRUE (the engine never sees it)
  // for the back and forward buttons while there is a handler, FALSE for the rest.
  static gboolean on_button(GtkWidget* widget, GdkEventButton* event, gpointer self);
  // "decide-policy": refuses navigations of the page to local files.
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  // "load-failed" of the main document: a failure of the network or the server is
  // reported and the engine shows no error page of its own (TRUE); others go on.
  static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* failing_uri, GError* error,
                                 gpointer self);
  // "load-failed-with-tls-errors": reported as a TLS failure; no exception is made.
  static gboolean on_tls_errors(WebKitWebView* view, gchar* failing_uri, GTlsCertificate* certificate,
                                GTlsCertificateFlags errors, gpointer self);
  static void on_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
  // "context-menu": keeps only the engine's items a user of the application expects
  // (engine_menu.hpp); no menu when none is left. A page that cancels `contextmenu`
  // never gets here.
  static gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event,
                                  WebKitHitTestResult* hit, gpointer self);
  // Hands `event` to the view definition's page-event handler from the main loop, after
  // the engine's signal.
  void report(PageEvent event);
  // "permission-request": the request as the core's handler decides it; refused when
  // the view definition has no handler.
  static gboolean on_permission_request(WebKitWebView* native, WebKitPermissionRequest* request, gpointer self);
  // "query-permission-state": the core's answer; the engine's own without a handler.
  static gboolean on_query_permission_state(WebKitWebView* native, WebKitPermissionStateQuery* query, gpointer self);
  // "show-notification": the page's notification goes to the core's handler, which
  // shows it on the desktop; the engine's own handling without one.
  static gboolean on_show_notification(WebKitWebView* native, WebKitNotification* notification, gpointer self);
  // The top document's word on whether the keyboard focus is in it (focus_report_webkitgtk.js).
  static void on_focus_message(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer self);
  void decide(WebKitPermissionRequest* request, WebPermissionRequest asked);
  // The click count of a press of `button`: one more than the last press's when it
  // comes within the toolkit's double-click time and distance, else 1.
  int count_click(const GdkEventButton& event);

  SchemeRouter& router_;
  WebKitWebContext* const context_;
  WebViewSpec spec_;
  WebKitUserContentManager* content_ = nullptr;  // our reference, main thread
  WebKitWebView* view_ = nullptr;                // owned by the widget tree, main thread
  std::unique_ptr<ReplyChannel> reply_channel_;  // main thread; none when `spec_` names no reply channel

  // The extra buttons' own state, which X keeps in no modifier mask. Main thread.
  std::string server_error_uri_;  // the last main document refused for its 5xx status
  bool top_focused_ = false;      // the focus is in the committed top document, as it last told
  int extra_buttons_down_ = 0;    // the page's `buttons` bits of back (8) and forward (16)
  struct LastPress {
    unsigned button = 0;
    guint32 time = 0;
    double x_root = 0;
    double y_root = 0;
    int count = 0;
  } last_press_;
};

}  // namespace tenquill::platform::gtk
