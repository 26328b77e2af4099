#include "platform/gtk/reply_channel.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/gtk/function_calls.hpp"
#include "platform/gtk/script_worlds.hpp"
#include "platform/relay_posts.hpp"
#include "platform/window.hpp"
#include "support/embedded_resources.hpp"
#include "support/entry_guard.hpp"
#include "support/json.hpp"

namespace tenquill::platform::gtk {
namespace {

// The handler belongs to the shell alone, in its own world; the page never names it.
constexpr const char* kWorldName = kShellWorld;
constexpr const char* kHandlerName = "tenquillReply";
// The relay's entry for answers that come after the reply, in the shell's world only.
constexpr const char* kLateAnswersName = "__tenquillLateAnswers";

// Late answers longer than this reach the relay as a string value, the argument of a
// function, rather than as a literal the engine compiles.
constexpr std::size_t kMaxLiteralAnswers = 10240;

// The relay takes no call text that holds the separator.
constexpr char kSeparator = kRelaySeparator;

// The relay is a function of the handler's name, the two event names, its entry for
// late answers, the separator and the most calls it may post at a time.
std::string relay_source(const ReplyChannelSpec& spec) {
  std::string relay(support::embedded_script("reply_relay_webkitgtk").value_or(""));
  return relay + "(" + support::json_string_literal(kHandlerName) + ", " + support::json_string_literal(spec.call_event) +
         ", " + support::json_string_literal(spec.reply_event) + ", " + support::json_string_literal(kLateAnswersName) +
         ", " + support::json_string_literal(std::string_view(&kSeparator, 1)) + ", " +
         std::to_string(kMaxCallsPerPost) + ")";
}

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
      handler_(std::move(spec.handler)),
      view_(std::move(view)),
      link_(*this, loop) {
  std::string source = relay_source(spec);
  WebKitUserScript* relay = webkit_user_script_new_for_world(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorldName,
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

std::string ReplyChannel::committed_origin() const {
  auto view = view_.lock();
  return view ? view->committed_origin() : std::string{};
}

gboolean ReplyChannel::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                  gpointer self) {
  static_cast<ReplyChannel*>(self)->handle(message, reply);
  return TRUE;  // answered here
}

void ReplyChannel::handle(JSCValue* message, WebKitScriptMessageReply* reply) {
  // Every post is answered, so that the relay's promise settles; the calls of a post
  // that is not handed on stay unanswered, as on every transport.
  auto refuse = [reply](const char* why) { webkit_script_message_reply_return_error_message(reply, why); };
  std::string text = posted_text(message);
  auto post = read_reply_post(text);
  if (!post) return refuse("not a post of the relay");
  auto caller = std::make_shared<const Caller>(Caller{std::string(post->origin), std::string(post->token)});
  // A document that is not the view's committed page (one the view is leaving, or a
  // late message of one it left) is not the page the view shows: its calls are not
  // handed on.
  if (caller->origin != committed_origin()) return refuse("not the view's document");

  PostAnswers answers{caller.get(), {}};
  PostAnswers* outer = std::exchange(gathering_, &answers);  // a handler may run a nested loop
  std::weak_ptr<bool> alive = alive_;
  ReplyHandler call = handler_;  // the handler may destroy the view, and this channel with it
  for (std::string_view text_of_call : post->calls) {
    call(view_, std::string(text_of_call), caller->origin, responder_for(caller));
    if (alive.expired()) break;
  }
  if (!alive.expired()) gathering_ = outer;
  GBytes* bytes = g_bytes_new_static(answers.answers.data(), answers.answers.size());
  JSCValue* value = jsc_value_new_string_from_bytes(jsc_value_get_context(message), bytes);
  g_bytes_unref(bytes);
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

ReplyResponder ReplyChannel::responder_for(std::shared_ptr<const Caller> caller) const {
  return ReplyResponder([link = link_.handle(), caller = std::move(caller)](std::string answer) {
    link.run([caller, answer = std::move(answer)](ReplyChannel& channel) mutable {
      channel.deliver(*caller, std::move(answer));
    });
  });
}

void ReplyChannel::deliver(const Caller& caller, std::string answer) {
  auto add = [&answer](std::string& answers) {
    if (!answers.empty()) answers.push_back(kSeparator);
    answers.append(answer);
  };
  if (gathering_ != nullptr && gathering_->caller->token == caller.token) return add(gathering_->answers);
  LateAnswers& late = late_answers_[caller.token];
  late.origin = caller.origin;
  add(late.answers);
  if (late_source_ == 0) {
    late_source_ = g_idle_add_full(
        G_PRIORITY_DEFAULT, support::c_entry<"reply channel late answers", &ReplyChannel::on_late_answers>, this,
        nullptr);
  }
}

gboolean ReplyChannel::on_late_answers(gpointer self) {
  static_cast<ReplyChannel*>(self)->hand_late_answers();
  return G_SOURCE_REMOVE;
}

void ReplyChannel::hand_late_answers() {
  late_source_ = 0;
  for (auto& [token, late] : std::exchange(late_answers_, {})) {
    // A page of another origin has none of the caller's answers, not even in a world
    // it cannot reach.
    if (late.origin != committed_origin()) continue;
    if (late.answers.size() > kMaxLiteralAnswers) {
      std::string body = WebView::guarded_for_origin(std::string("globalThis.") + kLateAnswersName + "?.(token, answers)",
                                                     late.origin);
      call_function(webview_, body,
                    {{"token", std::make_shared<const std::string>(token)},
                     {"answers", std::make_shared<const std::string>(std::move(late.answers))}},
                    kWorldName, {});
      continue;
    }
    std::string script = WebView::guarded_for_origin(std::string("globalThis.") + kLateAnswersName + "?.(" +
                                                         support::json_string_literal(token) + ", " +
                                                         support::json_string_literal(late.answers) + ")",
                                                     late.origin);
    webkit_web_view_evaluate_javascript(webview_, script.data(), static_cast<gssize>(script.size()), kWorldName,
                                        nullptr, nullptr, nullptr, nullptr);
  }
}

}  // namespace tenquill::platform::gtk
