// The native side of a web view's private reply channel, whatever the engine. The
// backend injects a relay script into the top frame only, in a script world of the
// shell's own; the page hands the relay its calls as DOM events, and the relay posts
// the calls of one turn together (`read_reply_post`) with the origin of the document it
// runs in, which the page cannot change, and a token of that document.
//
// A post is handed on only while that origin is the origin of the page the view has
// committed; a post from a document that the view has left (or not yet reached) is
// refused and its calls stay unanswered. Answers may be given on any thread; they are
// carried to the main thread. Those given while the post's calls run go back as the
// post's reply, separated by kRelaySeparator; the others are gathered by the caller's
// token and handed, at a later turn of the loop and while the view's page is still of
// the caller's origin, to the relay of the view's current document, which takes them
// only when they carry its own token. Answers still owed when the relay goes are
// dropped.
//
// The backend does what needs the engine: it reads the posted text, returns the post's
// reply or refusal, schedules the hand-over of late answers and evaluates it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/main_loop.hpp"
#include "platform/main_thread_link.hpp"
#include "platform/platform_types.hpp"
#include "platform/window.hpp"

namespace tenquill::platform {

// The relay's entry for answers that come after the reply, in the shell's world only.
inline constexpr std::string_view kLateAnswersEntry = "__tenquillLateAnswers";

// The relay's source: `relay_function`, a function expression, called with the
// handler's name, the two event names, the late answers' entry, the separator and the
// most calls it may post at a time.
std::string reply_relay_script(std::string_view relay_function, std::string_view handler_name,
                               const ReplyChannelSpec& spec);

// The statement that hands `answers` (separated) to the relay of the document whose
// token is `token`; it runs only in a page of `origin`.
std::string late_answers_statement(std::string_view token, std::string_view answers, std::string_view origin);

// Late answers longer than this reach the relay as the string arguments of a function
// (`late_answers_function`, arguments "token" and "answers") rather than as a literal
// the engine compiles, where the backend can call functions.
inline constexpr std::size_t kMaxLiteralLateAnswers = 10240;
std::string late_answers_function(std::string_view origin);

// Main thread only, apart from the responders it hands out.
class ReplyRelay {
 public:
  // What the backend does for the relay, on the main thread.
  struct Engine {
    // Asks for one call of `hand_late_answers` at a later turn of the loop. Not asked
    // again until that call came.
    std::function<void()> schedule_late_answers;
    // Evaluates `statement` (a `late_answers_statement`) in the relay's world.
    std::function<void(const std::string& statement)> evaluate_in_relay_world;
    // Calls the function of `body` with `arguments` in the relay's world; the backends
    // that cannot leave it empty, and every answer goes as a statement.
    std::function<void(const std::string& body, const WebView::FunctionArguments& arguments)> call_in_relay_world;
  };

  // What a post gets: the refusal of the whole post (its calls were not handed on),
  // or the answers given while its calls ran, separated.
  struct PostReply {
    const char* refusal = nullptr;
    std::string answers;
  };

  inline static constexpr const char* kNotAPost = "not a post of the relay";
  inline static constexpr const char* kNotTheViewsDocument = "not the view's document";

  // Calls go to `handler` with `view`.
  ReplyRelay(MainLoop& loop, ReplyHandler handler, std::weak_ptr<WebView> view, Engine engine);
  ReplyRelay(const ReplyRelay&) = delete;
  ReplyRelay& operator=(const ReplyRelay&) = delete;

  // Main thread: one post of the relay, every byte of it. The handler may destroy the
  // view, and the relay with it: the reply is then still returned, and the relay is
  // not touched after.
  PostReply handle_post(std::string_view posted);

  // Main thread, at the turn `schedule_late_answers` asked for.
  void hand_late_answers();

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
  ReplyResponder responder_for(std::shared_ptr<const Caller> caller) const;
  // Adds an answer for `caller` to the reply being made, or to the late answers.
  void deliver(const Caller& caller, std::string answer);

  ReplyHandler handler_;
  std::weak_ptr<WebView> view_;
  Engine engine_;
  MainThreadLink<ReplyRelay> link_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // expires with the relay
  PostAnswers* gathering_ = nullptr;                            // the post whose calls run, if any
  std::map<std::string, LateAnswers> late_answers_;             // by the caller's token
  bool late_scheduled_ = false;                                 // a hand-over of late answers is due
};

}  // namespace tenquill::platform
