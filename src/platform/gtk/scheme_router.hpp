// Custom URL schemes of the web views. WebKit registers a scheme once on each web
// context; the router owns those registrations and hands every request to the
// handler of the web view it came from, so several web views can share a scheme.
//
// A request is answered through a `SchemeResponder` from any thread; an answer from
// another thread is carried to the main thread, and every answer finishes the request
// there (one given on the main thread at once). The router keeps the
// request alive until then. Answers for a web view that is gone, or that arrive after
// the router is gone, are dropped. A request its handler leaves unanswered is held
// within the bounds of `kUnansweredHoldSeconds` and `kMaxUnansweredRequests`, then
// answered with the handler's late answer.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <webkit2/webkit2.h>

#include "platform/main_loop.hpp"
#include "platform/main_thread_link.hpp"
#include "platform/platform_types.hpp"

namespace tenquill::platform::gtk {

class WebKitShellView;

// Main thread only, apart from the responders it hands out.
class SchemeRouter {
 public:
  explicit SchemeRouter(MainLoop& loop);
  ~SchemeRouter();
  SchemeRouter(const SchemeRouter&) = delete;
  SchemeRouter& operator=(const SchemeRouter&) = delete;

  // Registers `scheme` on `context`, CORS-enabled and secure, unless this process
  // already did.
  void register_scheme(WebKitWebContext* context, const std::string& scheme);
  void attach(WebKitWebView* native, std::weak_ptr<WebKitShellView> view);
  // The web view is gone: its pending requests are released unanswered.
  void detach(WebKitWebView* native);

 private:
  struct Pending {
    WebKitURISchemeRequest* request = nullptr;  // our reference
    WebKitWebView* view = nullptr;
  };

  struct Held {
    std::uint64_t id = 0;
    gint64 deadline = 0;  // monotonic microseconds
    SchemeResponse late;
  };

  static void on_request(WebKitURISchemeRequest* request, gpointer);
  void handle(WebKitURISchemeRequest* request);
  void finish(std::uint64_t id, SchemeResponse response);
  void hold(std::uint64_t id, SchemeResponse late);
  void answer_oldest_held();
  SchemeResponder responder_for(std::uint64_t id) const;

  MainThreadLink<SchemeRouter> link_;
  std::map<WebKitWebView*, std::weak_ptr<WebKitShellView>> views_;
  std::map<std::uint64_t, Pending> pending_;
  std::deque<Held> held_;   // requests left unanswered, oldest first; each is also pending
  guint sweep_source_ = 0;  // answers held requests as their time runs out, while any are held
  std::uint64_t next_id_ = 1;
};

}  // namespace tenquill::platform::gtk
