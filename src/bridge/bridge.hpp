// The native side of the page bridge: the "ipc" scheme handler, the message-channel
// handler and dispatch (key check, authorization, then the named service).
//
// Requests arrive on the main thread; responders may answer from any thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/app.hpp"
#include "bridge/invoke_key.hpp"
#include "bridge/page_scripts.hpp"
#include "bridge/request.hpp"
#include "bridge/responder.hpp"
#include "bridge/service.hpp"
#include "config/authorization.hpp"
#include "platform/platform.hpp"

namespace tenquill::bridge {

inline constexpr std::string_view kIpcScheme = "ipc";

// A scheme request with a wrong key is left unanswered for a while, and the engine
// keeps its body for as long: one whose body is longer than this gets its late answer
// at once instead.
inline constexpr std::size_t kMaxHeldBody = std::size_t{64} << 10;
// A JSON body longer than this is parsed on the worker pool rather than on the main
// thread, which a body of megabytes would hold for seconds.
inline constexpr std::size_t kMaxMainThreadJsonBody = std::size_t{16} << 10;

// The statement that dispatches a synthetic back or forward button event in the page;
// `screen_x` and `screen_y` are the window's screen position plus the pointer's.
std::string extra_mouse_button_statement(const platform::ExtraMouseButtonEvent& event, double screen_x,
                                         double screen_y);

// Decides whether a call may proceed: the grants that admitted it, or the refusal text.
using Authorize = std::function<support::Result<config::Admission>(const config::CommandCall& call)>;

class Bridge {
 public:
  Bridge(App& app, InvokeKey key, PageScripts scripts, Authorize authorize);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Main thread, while the application is built. Services are looked up by name.
  void add_service(Service& service);

  // The web view definition of a page the bridge serves: its scripts and handlers.
  platform::WebViewSpec webview_spec(const std::string& label, const std::string& window_label, std::string url) const;

  // Main thread. A scheme request is checked on its headers (the key, then the grant)
  // before its body is read; the body of a refused call is never read.
  void handle_scheme_request(const std::weak_ptr<platform::WebView>& webview, platform::SchemeRequest request,
                             platform::SchemeResponder responder);
  void handle_channel_message(const std::weak_ptr<platform::WebView>& webview, const std::string& message,
                              const std::string& page_url);
  // A call on the web view's private reply channel: a message of the message channel's
  // form, from a document of `origin` that the web view shows. It is authorized by that
  // origin and answered over the channel.
  void handle_reply_call(const std::weak_ptr<platform::WebView>& webview, const std::string& message,
                         const std::string& origin, platform::ReplyResponder responder);
  void dispatch(BridgeRequest request, const std::weak_ptr<platform::WebView>& webview, Responder responder);
  // Main thread: replays a back or forward button press in the page as a DOM event,
  // and moves through the page's history after a release the page did not cancel.
  void handle_extra_mouse_button(const std::weak_ptr<platform::WebView>& webview,
                                 const platform::ExtraMouseButtonEvent& event);

  const InvokeKey& invoke_key() const { return key_; }

  // Main thread, before the first request: a smaller body limit than kMaxRequestBody,
  // so that a test can cross it without hundreds of megabytes.
  void set_body_limit_for_testing(std::size_t limit) { body_limit_ = limit; }

 private:
  Service* find_service(std::string_view name) const;
  // Main thread, the key checked: the grants that let `command` from `url` run in
  // `view`, or the refusal.
  support::Result<config::Admission> admit(const std::string& command, const support::Url& url,
                                           platform::WebView& view) const;
  // Main thread: an admitted call, handed to its service or refused as not found.
  void route(BridgeRequest request, config::Admission admission, const std::weak_ptr<platform::WebView>& webview,
             Responder responder);
  // Main thread: the body of an admitted scheme call, then the call. A large JSON body
  // is parsed on the worker pool and the call comes back to the main thread for its
  // service.
  void run_scheme_call(SchemeHead head, platform::SchemeBody& body, config::Admission admission,
                       const std::weak_ptr<platform::WebView>& webview, const platform::SchemeResponder& responder,
                       Responder reply);
  // A message the page posted, parsed; none when it is too long or malformed, and then
  // the page's console has the reason.
  std::optional<BridgeRequest> read_posted_message(platform::WebView& view, const std::string& message,
                                                   const std::string& url) const;

  App& app_;
  const InvokeKey key_;
  const PageScripts scripts_;
  const Authorize authorize_;
  std::vector<Service*> services_;            // main thread while building, read-only afterwards
  std::size_t body_limit_ = kMaxRequestBody;  // a request body, or a posted message, larger than this is refused
};

}  // namespace tenquill::bridge
