// The private reply channel of one WebKitGTK web view: the engine's side of the reply
// relay (platform/reply_relay.hpp holds the protocol). A script message handler with
// reply is registered in a script world of the shell's own, and the relay script runs
// in that world in the top frame only: the page's own scripts and every other frame
// cannot reach the handler. This file reads each post from the engine, returns the
// relay's reply or refusal to it, and hands late answers to the relay's world at the
// next idle turn of the loop.
#pragma once

#include <memory>

#include <webkit2/webkit2.h>

#include "platform/main_loop.hpp"
#include "platform/platform_types.hpp"
#include "platform/reply_relay.hpp"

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
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer self);
  void handle(JSCValue* message, WebKitScriptMessageReply* reply);
  static gboolean on_late_answers(gpointer self);

  WebKitUserContentManager* content_;  // our reference
  WebKitWebView* webview_;             // our reference
  guint late_source_ = 0;              // the idle source that hands late answers on, while one is due
  ReplyRelay relay_;
};

}  // namespace tenquill::platform::gtk
