// Feeds arbitrary bytes to the readers of what a web view's relays post, and checks
// their rules: a post that is read gives back the posted bytes when its parts are
// joined again; its origin and second line hold no line break; a reply-channel post
// has a token of the allowed length and no more calls than a post carries, none of them
// holding the separator; and a text the message reader refuses has fewer than two line
// breaks or an empty origin.
//
// The same bytes then go to a web view's reply relay, whose calls answer with their own
// text (those that start with "late" only after the post): the relay hands the post on
// exactly when it is read and comes from the view's committed origin, its reply holds
// the answers given during the post in order, and the late ones reach the relay's world
// in one statement for the post's token.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/main_loop.hpp"
#include "platform/relay_posts.hpp"
#include "platform/reply_relay.hpp"
#include "platform/window.hpp"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

constexpr std::string_view kOrigin = "https://app.tenquill.app";

// Runs what is posted to it at once: every call here is made on the one thread.
class CurrentThreadLoop final : public tenquill::platform::MainLoop {
 protected:
  bool do_post(Task task) override {
    task();
    return true;
  }
};

class CommittedWebView final : public tenquill::platform::WebView {
 public:
  explicit CommittedWebView(tenquill::platform::MainLoop& loop) : WebView(loop, "main", {}) {
    document_committed(do_url());
  }

 protected:
  void do_evaluate_script(const std::string&) override {}
  void do_evaluate_script_for_result(const std::string&, ScriptDone done) override { done(true); }
  void do_load_url(const std::string&) override {}
  void do_show_shell_page(const std::string&) override {}
  std::string do_url() const override { return std::string(kOrigin) + "/"; }
  tenquill::platform::PhysicalPosition do_position() const override { return {}; }
  tenquill::platform::PhysicalSize do_size() const override { return {}; }
};

std::string separated(const std::vector<std::string>& texts) {
  std::string text;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i != 0) text.push_back(tenquill::platform::kRelaySeparator);
    text += texts[i];
  }
  return text;
}

void check_relay(std::string_view bytes) {
  using namespace tenquill::platform;
  static CurrentThreadLoop loop;
  static const std::shared_ptr<CommittedWebView> view = std::make_shared<CommittedWebView>(loop);
  std::vector<std::string> answered;    // the answers given during the post, in order
  std::vector<std::string> late;        // the texts of the calls answered after it
  std::vector<ReplyResponder> later;    // and their responders
  std::vector<std::string> statements;  // what the relay's world was handed
  bool hand_over_due = false;
  ReplyRelay relay(
      loop,
      [&](std::weak_ptr<WebView>, std::string message, std::string origin, ReplyResponder responder) {
        check(origin == kOrigin);
        if (message.rfind("late", 0) == 0) {
          late.push_back(message);
          later.push_back(std::move(responder));
          return;
        }
        answered.push_back(message);
        responder.respond(message);
        responder.respond("a second answer is ignored");
      },
      view,
      ReplyRelay::Engine{[&] {
                           check(!hand_over_due);  // asked once until it came
                           hand_over_due = true;
                         },
                         [&](const std::string& statement) { statements.push_back(statement); },
                         {}});
  ReplyRelay::PostReply reply = relay.handle_post(bytes);
  auto post = read_reply_post(bytes);
  bool handed_on = post && post->origin == kOrigin;
  check((reply.refusal == nullptr) == handed_on);
  if (!handed_on) {
    check(reply.answers.empty() && answered.empty() && late.empty());
    return;
  }
  check(answered.size() + late.size() == post->calls.size());
  check(reply.answers == separated(answered));
  for (std::size_t i = 0; i < later.size(); ++i) later[i].respond(late[i]);
  check(hand_over_due == !late.empty());
  if (hand_over_due) relay.hand_late_answers();
  if (late.empty()) {
    check(statements.empty());
  } else {
    check(statements.size() == 1 && statements[0] == late_answers_statement(post->token, separated(late), kOrigin));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tenquill::platform;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto no_line_break = [](std::string_view text) { return text.find('\n') == std::string_view::npos; };

  auto message = read_message_post(bytes);
  if (message) {
    check(!message->origin.empty() && no_line_break(message->origin) && no_line_break(message->address));
    check(std::string(message->origin) + "\n" + std::string(message->address) + "\n" + std::string(message->text) ==
          bytes);
  } else {
    check(std::count(bytes.begin(), bytes.end(), '\n') < 2 || bytes.front() == '\n');
  }

  auto reply = read_reply_post(bytes);
  if (reply) {
    check(message.has_value());  // the same two lines lead both forms
    check(!reply->token.empty() && reply->token.size() <= kMaxTokenLength && no_line_break(reply->token));
    check(!reply->calls.empty() && reply->calls.size() <= kMaxCallsPerPost);
    std::string joined = std::string(reply->origin) + "\n" + std::string(reply->token) + "\n";
    for (std::size_t i = 0; i < reply->calls.size(); ++i) {
      check(reply->calls[i].find(kRelaySeparator) == std::string_view::npos);
      if (i != 0) joined.push_back(kRelaySeparator);
      joined.append(reply->calls[i]);
    }
    check(joined == bytes);
  }

  check_relay(bytes);
  return 0;
}
