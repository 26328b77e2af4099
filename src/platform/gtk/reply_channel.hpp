// The private reply channel of one WebKitGTK web view. A script message handler with
// reply is registered in a script world of the shell's own, and the relay script runs
// in that world in the top frame only: the page's own scripts and every other frame
// cannot reach the handler. The page hands the relay its calls as DOM events, and the
// relay posts the calls of one turn together with the origin of the document it runs
// in, which the page cannot change, and a token of that document.
//
// A post is handed on only while that origin is the origin of the page the view has
// committed; a post from a document that the view has left (or not yet reached) is
// dropped unanswered. Answers may be given on any thread; they are carried to the main
// thread. Those given while the handler runs go back as the post's reply; the others
// are handed, at the next turn of the loop and while the view's page is still of the
// caller's origin, to the relay of the view's current document in the channel's world,
// which takes them only when they carry its own token. Answers still owed when the
// channel goes are dropped.
#pragma once

#include <map>
#include <memory>
#include <string>

#include <webkit2/webkit2.h>

#include "platform/gtk/main_thread_link.hpp"
#include "platform/main_loop.hpp"
#include "platform/platform_types.hpp"

namespace tenquill::platform::gtk {

// Main thread only, apart from the responders it hands out.
class ReplyChannel {
 public:
  // Adds the relay and the handler to `content`, which `webview` shows; calls go to
  // `spec.handler` with `view`.
  ReplyChannel(MainLoop& loop, WebKitUserContentManager* content, WebKitWebView* webview, ReplyChannelSpec spec,
               std::weak_ptr<WebView> view);
  ~ReplyChannel();
  ReplyChannel(const ReplyChannel&) = delete;
  ReplyChannel& operator=(const ReplyChannel&) = delete;

 private:
  // The document a post came from, as its relay named it.
  struct Caller {
    std::string origin;
    std::string token;
  };
  // The answers gathered for the post being handled.
  struct PostAnswers {
    const Caller* caller;
    std::string answers;
  };
  struct LateAnswers {
    std::string origin;
    std::string answers;  // separated
  };

  // The origin of the document the view has committed; empty once the view is gone.
  std::string committed_origin() const;
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer self);
  void handle(JSCValue* message, WebKitScriptMessageReply* reply);
  ReplyResponder responder_for(std::shared_ptr<const Caller> caller) const;
  // Adds an answer for `caller` to the reply being made, or to the late answers.
  void deliver(const Caller& caller, std::string answer);
  static gboolean on_late_answers(gpointer self);
  void hand_late_answers();

  WebKitUserContentManager* content_;  // our reference
  WebKitWebView* webview_;             // our reference
  ReplyHandler handler_;
  std::weak_ptr<WebView> view_;
  MainThreadLink<ReplyChannel> link_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // expires with the channel
  PostAnswers* gathering_ = nullptr;  // the post whose handler runs, if any
  std::map<std::string, LateAnswers> late_answers_;  // by the caller's token
  guint late_source_ = 0;  // the idle source that hands them on, while one is due
};

}  // namespace tenquill::platform::gtk
