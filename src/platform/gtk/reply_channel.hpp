// The private reply channel of one WebKitGTK web view. A script message handler with
// reply is registered in a script world of the shell's own, and the relay script runs
// in that world in the top frame only: the page's own scripts and every other frame
// cannot reach the handler. The page hands the relay its calls as DOM events, and the
// relay posts each with the origin of the document it runs in, which the page cannot
// change.
//
// A call is handed on only while that origin is the origin of the page the view has
// committed; a call from a document that the view has left (or not yet reached) is
// dropped unanswered. Answers may be given on any thread; they are carried to the main
// thread and returned to the document that asked. Answers still owed when the channel
// goes are dropped.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <webkit2/webkit2.h>

#include "platform/gtk/main_thread_link.hpp"
#include "platform/main_loop.hpp"
#include "platform/platform_types.hpp"

namespace tenquill::platform::gtk {

// Main thread only, apart from the responders it hands out.
class ReplyChannel {
 public:
  // Adds the relay and the handler to `content`; calls go to `spec.handler` with `view`.
  ReplyChannel(MainLoop& loop, WebKitUserContentManager* content, ReplyChannelSpec spec, std::weak_ptr<WebView> view);
  ~ReplyChannel();
  ReplyChannel(const ReplyChannel&) = delete;
  ReplyChannel& operator=(const ReplyChannel&) = delete;

  // The view committed a page at `uri` (its "load-changed" signal): from now on calls
  // are handed on only from documents of that page's origin.
  void page_committed(const char* uri);

 private:
  class Ticket;
  struct Pending {
    WebKitScriptMessageReply* reply = nullptr;  // our reference
    JSCContext* context = nullptr;              // our reference; the answer is made in it
  };

  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer self);
  void handle(JSCValue* message, WebKitScriptMessageReply* reply);
  ReplyResponder responder_for(std::uint64_t id) const;
  // Returns the answer to the document that asked, or releases the call unanswered.
  void finish(std::uint64_t id, const std::optional<std::string>& answer);

  WebKitUserContentManager* content_;  // our reference
  ReplyHandler handler_;
  std::weak_ptr<WebView> view_;
  MainThreadLink<ReplyChannel> link_;
  std::string committed_origin_;  // empty until the first commit
  std::map<std::uint64_t, Pending> pending_;
  std::uint64_t next_id_ = 1;
};

}  // namespace tenquill::platform::gtk
