#include "platform/gtk/reply_channel.hpp"

#include "platform/window.hpp"
#include "support/embedded_resources.hpp"
#include "support/entry_guard.hpp"
#include "support/json.hpp"

namespace tenquill::platform::gtk {
namespace {

// The world and the handler belong to the shell alone; the page never names them.
constexpr const char* kWorldName = "tenquill-bridge";
constexpr const char* kHandlerName = "tenquillReply";

// The relay is a function of the handler's name and the two event names.
std::string relay_source(const ReplyChannelSpec& spec) {
  std::string relay(support::embedded_script("reply_relay_webkitgtk").value_or(""));
  return relay + "(" + support::json_string_literal(kHandlerName) + ", " + support::json_string_literal(spec.call_event) +
         ", " + support::json_string_literal(spec.reply_event) + ")";
}

// The posted text; empty when the message is not a string.
std::string posted_text(JSCValue* message) {
  std::string text;
  if (!jsc_value_is_string(message)) return text;
  if (char* utf8 = jsc_value_to_string(message)) {
    text = utf8;
    g_free(utf8);
  }
  return text;
}

}  // namespace

ReplyChannel::ReplyChannel(MainLoop& loop, WebKitUserContentManager* content, ReplyChannelSpec spec,
                           std::weak_ptr<WebView> view)
    : content_(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(content))),
      handler_(std::move(spec.handler)),
      view_(std::move(view)),
      link_(*this, loop) {
  std::string source = relay_source(spec);
  WebKitUserScript* relay = webkit_user_script_new_for_world(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorldName,
      nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, relay);
  webkit_user_script_unref(relay);
  std::string signal = std::string("script-message-with-reply-received::") + kHandlerName;
  g_signal_connect(content_, signal.c_str(),
                   G_CALLBACK((support::c_entry<"reply channel script message", &ReplyChannel::on_message>)), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, kHandlerName, kWorldName);
}

ReplyChannel::~ReplyChannel() {
  g_signal_handlers_disconnect_by_data(content_, this);
  webkit_user_content_manager_unregister_script_message_handler_in_world(content_, kHandlerName, kWorldName);
  for (auto& [id, pending] : pending_) {
    webkit_script_message_reply_unref(pending.reply);
    g_object_unref(pending.context);
  }
  g_object_unref(content_);
}

void ReplyChannel::page_committed(const char* uri) {
  committed_origin_ = WebView::page_origin(uri != nullptr ? uri : "");
}

gboolean ReplyChannel::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                  gpointer self) {
  static_cast<ReplyChannel*>(self)->handle(message, reply);
  return TRUE;  // answered here, now or later
}

void ReplyChannel::handle(JSCValue* message, WebKitScriptMessageReply* reply) {
  // The relay posts the origin of the document it runs in, a line break, and the call.
  std::string text = posted_text(message);
  std::size_t line_break = text.find('\n');
  if (line_break == std::string::npos) return;
  std::string origin = text.substr(0, line_break);
  // A document that is not the view's committed page (one the view is leaving, or a
  // late message of one it left) is not the page the view shows: its call is not
  // handed on.
  if (origin.empty() || origin != committed_origin_) return;
  text.erase(0, line_break + 1);
  std::uint64_t id = next_id_++;
  pending_[id] = Pending{webkit_script_message_reply_ref(reply),
                         JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))};
  ReplyHandler call = handler_;  // the handler may destroy the view, and this channel with it
  call(view_, std::move(text), std::move(origin), responder_for(id));
}

// Settles one call on the main thread: with the answer, or, when the last responder
// goes unanswered, by releasing what the call holds. A call the shell leaves
// unanswered on purpose holds nothing afterwards.
class ReplyChannel::Ticket {
 public:
  Ticket(MainThreadLink<ReplyChannel>::Handle link, std::uint64_t id) : link_(std::move(link)), id_(id) {}
  ~Ticket() {
    if (!settled_) settle(std::nullopt);
  }
  Ticket(const Ticket&) = delete;
  Ticket& operator=(const Ticket&) = delete;

  void settle(std::optional<std::string> answer) {
    settled_ = true;
    link_.run([id = id_, answer = std::move(answer)](ReplyChannel& channel) { channel.finish(id, answer); });
  }

 private:
  MainThreadLink<ReplyChannel>::Handle link_;
  std::uint64_t id_;
  bool settled_ = false;
};

ReplyResponder ReplyChannel::responder_for(std::uint64_t id) const {
  auto ticket = std::make_shared<Ticket>(link_.handle(), id);
  return ReplyResponder([ticket](std::string answer) { ticket->settle(std::move(answer)); });
}

void ReplyChannel::finish(std::uint64_t id, const std::optional<std::string>& answer) {
  auto found = pending_.find(id);
  if (found == pending_.end()) return;
  Pending pending = found->second;
  pending_.erase(found);
  if (answer) {
    GBytes* bytes = g_bytes_new_static(answer->data(), answer->size());
    JSCValue* value = jsc_value_new_string_from_bytes(pending.context, bytes);
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(pending.reply, value);
    g_object_unref(value);
  }
  webkit_script_message_reply_unref(pending.reply);
  g_object_unref(pending.context);
}

}  // namespace tenquill::platform::gtk
