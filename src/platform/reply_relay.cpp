#include "platform/reply_relay.hpp"

#include <utility>

#include "platform/relay_posts.hpp"
#include "platform/window.hpp"
#include "support/json.hpp"

namespace tenquill::platform {

std::string reply_relay_script(std::string_view relay_function, std::string_view handler_name,
                               const ReplyChannelSpec& spec) {
  constexpr char kSeparator = kRelaySeparator;
  return std::string(relay_function) + "(" + support::json_string_literal(handler_name) + ", " +
         support::json_string_literal(spec.call_event) + ", " + support::json_string_literal(spec.reply_event) + ", " +
         support::json_string_literal(kLateAnswersEntry) + ", " +
         support::json_string_literal(std::string_view(&kSeparator, 1)) + ", " + std::to_string(kMaxCallsPerPost) + ")";
}

std::string late_answers_statement(std::string_view token, std::string_view answers, std::string_view origin) {
  return WebView::guarded_for_origin("globalThis." + std::string(kLateAnswersEntry) + "?.(" +
                                         support::json_string_literal(token) + ", " +
                                         support::json_string_literal(answers) + ")",
                                     origin);
}

std::string late_answers_function(std::string_view origin) {
  return WebView::guarded_for_origin("globalThis." + std::string(kLateAnswersEntry) + "?.(token, answers)", origin);
}

ReplyRelay::ReplyRelay(MainLoop& loop, ReplyHandler handler, std::weak_ptr<WebView> view, Engine engine)
    : handler_(std::move(handler)), view_(std::move(view)), engine_(std::move(engine)), link_(*this, loop) {}

std::string ReplyRelay::committed_origin() const {
  auto view = view_.lock();
  return view ? view->committed_origin() : std::string{};
}

ReplyRelay::PostReply ReplyRelay::handle_post(std::string_view posted) {
  auto post = read_reply_post(posted);
  if (!post) return PostReply{kNotAPost, {}};
  auto caller = std::make_shared<const Caller>(Caller{std::string(post->origin), std::string(post->token)});
  // A document that is not the view's committed page (one the view is leaving, or a
  // late message of one it left) is not the page the view shows: its calls are not
  // handed on.
  if (caller->origin != committed_origin()) return PostReply{kNotTheViewsDocument, {}};

  PostAnswers answers{caller.get(), {}};
  PostAnswers* outer = std::exchange(gathering_, &answers);  // a handler may run a nested loop
  std::weak_ptr<bool> alive = alive_;
  ReplyHandler call = handler_;  // the handler may destroy the view, and this relay with it
  for (std::string_view text_of_call : post->calls) {
    call(view_, std::string(text_of_call), caller->origin, responder_for(caller));
    if (alive.expired()) break;
  }
  if (!alive.expired()) gathering_ = outer;
  return PostReply{nullptr, std::move(answers.answers)};
}

ReplyResponder ReplyRelay::responder_for(std::shared_ptr<const Caller> caller) const {
  return ReplyResponder([link = link_.handle(), caller = std::move(caller)](std::string answer) {
    link.run(
        [caller, answer = std::move(answer)](ReplyRelay& relay) mutable { relay.deliver(*caller, std::move(answer)); });
  });
}

void ReplyRelay::deliver(const Caller& caller, std::string answer) {
  auto add = [&answer](std::string& answers) {
    if (!answers.empty()) answers.push_back(kRelaySeparator);
    answers.append(answer);
  };
  if (gathering_ != nullptr && gathering_->caller->token == caller.token) return add(gathering_->answers);
  LateAnswers& late = late_answers_[caller.token];
  late.origin = caller.origin;
  add(late.answers);
  if (!late_scheduled_) {
    late_scheduled_ = true;
    engine_.schedule_late_answers();
  }
}

void ReplyRelay::hand_late_answers() {
  late_scheduled_ = false;
  for (auto& [token, late] : std::exchange(late_answers_, {})) {
    // A page of another origin has none of the caller's answers, not even in a world
    // it cannot reach.
    if (late.origin != committed_origin()) continue;
    if (late.answers.size() > kMaxLiteralLateAnswers && engine_.call_in_relay_world) {
      engine_.call_in_relay_world(late_answers_function(late.origin),
                                  {{"token", std::make_shared<const std::string>(token)},
                                   {"answers", std::make_shared<const std::string>(std::move(late.answers))}});
      continue;
    }
    engine_.evaluate_in_relay_world(late_answers_statement(token, late.answers, late.origin));
  }
}

}  // namespace tenquill::platform
