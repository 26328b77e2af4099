#include "platform/gtk/reply_channel.hpp"

#include <string>
#include <utility>

#include "platform/gtk/function_calls.hpp"
#include "platform/gtk/script_worlds.hpp"
#include "support/embedded_resources.hpp"
#include "support/entry_guard.hpp"

namespace tenquill::platform::gtk {
namespace {

// The handler belongs to the shell alone, in its own world; the page never names it.
constexpr const char* kWorldName = kShellWorld;
constexpr const char* kHandlerName = "tenquillReply";

// The posted text, every byte of it; empty when the message is not a string.
std::string posted_text(JSCValue* message) {
  std::string text;
  if (!jsc_value_is_string(message)) return text;
  if (GBytes* bytes = jsc_value_to_string_as_bytes(message)) {
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    text.assign(data, size);
    g_bytes_unref(bytes);
  }
  return text;
}

}  // namespace

ReplyChannel::ReplyChannel(MainLoop& loop, WebKitUserContentManager* content, WebKitWebView* webview,
                           ReplyChannelSpec spec, std::weak_ptr<WebView> view)
    : content_(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(content))),
      webview_(WEBKIT_WEB_VIEW(g_object_ref(webview))),
      relay_(loop, std::move(spec.handler), std::move(view),
             ReplyRelay::Engine{[this] {
                                  late_source_ = g_idle_add_full(
                                      G_PRIORITY_DEFAULT,
                                      support::c_entry<"reply channel late answers", &ReplyChannel::on_late_answers>,
                                      this, nullptr);
                                },
                                [this](const std::string& statement) {
                                  webkit_web_view_evaluate_javascript(webview_, statement.data(),
                                                                      static_cast<gssize>(statement.size()), kWorldName,
                                                                      nullptr, nullptr, nullptr, nullptr);
                                },
                                [this](const std::string& body, const WebView::FunctionArguments& arguments) {
                                  call_function(webview_, body, arguments, kWorldName, {});
                                }}) {
  std::string source =
      reply_relay_script(support::embedded_script("reply_relay_webkitgtk").value_or(""), kHandlerName, spec);
  WebKitUserScript* relay = webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorldName,
                                                             nullptr, const_cast<const gchar* const*>(kNoScriptPages));
  webkit_user_content_manager_add_script(content_, relay);
  webkit_user_script_unref(relay);
  std::string signal = std::string("script-message-with-reply-received::") + kHandlerName;
  g_signal_connect(content_, signal.c_str(),
                   G_CALLBACK((support::c_entry<"reply channel script message", &ReplyChannel::on_message>)), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, kHandlerName, kWorldName);
}

ReplyChannel::~ReplyChannel() {
  if (late_source_ != 0) g_source_remove(late_source_);
  g_signal_handlers_disconnect_by_data(content_, this);
  webkit_user_content_manager_unregister_script_message_handler_in_world(content_, kHandlerName, kWorldName);
  g_object_unref(webview_);
  g_object_unref(content_);
}

gboolean ReplyChannel::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                  gpointer self) {
  static_cast<ReplyChannel*>(self)->handle(message, reply);
  return TRUE;  // answered here
}

void ReplyChannel::handle(JSCValue* message, WebKitScriptMessageReply* reply) {
  // Every post is answered, so that the relay's promise settles. The handler may
  // destroy the view, and this channel with it: nothing here is touched after the post.
  ReplyRelay::PostReply answered = relay_.handle_post(posted_text(message));
  if (answered.refusal != nullptr) return webkit_script_message_reply_return_error_message(reply, answered.refusal);
  GBytes* bytes = g_bytes_new_static(answered.answers.data(), answered.answers.size());
  JSCValue* value = jsc_value_new_string_from_bytes(jsc_value_get_context(message), bytes);
  g_bytes_unref(bytes);
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

gboolean ReplyChannel::on_late_answers(gpointer self) {
  auto* channel = static_cast<ReplyChannel*>(self);
  channel->late_source_ = 0;
  channel->relay_.hand_late_answers();
  return G_SOURCE_REMOVE;
}

}  // namespace tenquill::platform::gtk
