// The reply relay on the headless backend, with the test posting what the relay script
// posts: the calls of one turn together, answers in the post's reply or handed over
// late to the document that asked, and posts that are refused whole.
#include <gtest/gtest.h>

#include <mutex>

#include "bridge/command_table.hpp"
#include "bridge_harness.hpp"
#include "platform/relay_posts.hpp"
#include "platform/reply_relay.hpp"

using namespace tenquill;
using tenquill::testing::BridgeHarness;

namespace {

constexpr const char* kOrigin = "https://app.tenquill.app";
constexpr char kSeparator = platform::kRelaySeparator;

// A service of the test whose "call" is answered only when the test says.
class HoldService final : public bridge::Service {
 public:
  HoldService() : Service("hold") {}
  bool handle_command(bridge::App& app, bridge::Invocation& call) override {
    return commands().dispatch(*this, app, call);
  }

  // The responders of the calls held so far, taken.
  std::vector<bridge::Responder> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(held_, {});
  }

 private:
  static const bridge::CommandTable<HoldService>& commands() {
    static const bridge::CommandTable<HoldService> table = {
        {"call", [](HoldService& s, bridge::App&, bridge::Invocation& call) -> bridge::CommandResult {
           std::lock_guard lock(s.mutex_);
           s.held_.push_back(call.responder);
           return bridge::answered_by_command();
         }}};
    return table;
  }

  std::mutex mutex_;
  std::vector<bridge::Responder> held_;
};

// One call as the page's bridge hands it to the relay.
std::string call_text(const BridgeHarness& h, const std::string& command, int callback) {
  return R"({"cmd":")" + command + R"(","callback":)" + std::to_string(callback) + R"(,"error":)" +
         std::to_string(callback + 1) + R"(,"__TENQUILL_INVOKE_KEY__":")" + h.key() + R"(","payload":{}})";
}

std::string post_of(const std::string& origin, const std::string& token, const std::vector<std::string>& calls) {
  std::string post = origin + "\n" + token + "\n";
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (i != 0) post.push_back(kSeparator);
    post += calls[i];
  }
  return post;
}

std::string joined(const std::vector<std::string>& answers) {
  std::string text;
  for (const auto& answer : answers) {
    if (!text.empty()) text.push_back(kSeparator);
    text += answer;
  }
  return text;
}

// What the relay's world of "main" was handed, once every answer given so far on this
// thread or the main thread is handed over: the first turn carries the answers to the
// main thread, the hand-over they schedule runs at the next.
std::vector<std::string> late_answers(BridgeHarness& h) {
  EXPECT_TRUE(h.driver().sync());
  EXPECT_TRUE(h.driver().sync());
  auto record = h.driver().window("main");
  return record ? record->relay_world_evaluated : std::vector<std::string>{};
}

}  // namespace

TEST(ReplyRelay, the_calls_of_a_post_are_answered_in_its_reply_in_order_up_to_the_most_a_post_carries) {
  BridgeHarness harness;
  harness.run([](BridgeHarness& h) {
    auto answered = h.driver().relay_post(
        "main", post_of(kOrigin, "t1",
                        {call_text(h, "plugin:app|version", 11), call_text(h, "plugin:app|nope", 21),
                         call_text(h, "plugin:app|identifier", 31)}));
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->refusal, nullptr);
    EXPECT_EQ(answered->answers,
              joined({R"([11,"0.1.0"])", R"([22,"Command nope not found"])", R"([31,"app.tenquill.desktop"])"}));

    std::vector<std::string> calls(platform::kMaxCallsPerPost, call_text(h, "plugin:app|version", 41));
    answered = h.driver().relay_post("main", post_of(kOrigin, "t2", calls));
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->answers, joined(std::vector<std::string>(platform::kMaxCallsPerPost, R"([41,"0.1.0"])")));
  });
}

TEST(ReplyRelay, a_post_that_is_not_the_relays_or_not_from_the_views_document_is_refused_and_none_of_its_calls_run) {
  HoldService hold;
  BridgeHarness harness;
  harness.run(
      [&](BridgeHarness& h) {
        const std::string held = call_text(h, "plugin:hold|call", 11);
        struct Case {
          const char* name;
          std::string post;
          const char* refusal;
        };
        const Case cases[] = {
            {"no lines", held, platform::ReplyRelay::kNotAPost},
            {"no origin", post_of("", "t1", {held}), platform::ReplyRelay::kNotAPost},
            {"no token", post_of(kOrigin, "", {held}), platform::ReplyRelay::kNotAPost},
            {"a token too long", post_of(kOrigin, std::string(platform::kMaxTokenLength + 1, 'a'), {held}),
             platform::ReplyRelay::kNotAPost},
            {"one call more than a post carries",
             post_of(kOrigin, "t1", std::vector<std::string>(platform::kMaxCallsPerPost + 1, held)),
             platform::ReplyRelay::kNotAPost},
            {"another origin", post_of("https://other.example", "t1", {held}),
             platform::ReplyRelay::kNotTheViewsDocument},
            {"the origin with a path", post_of(std::string(kOrigin) + "/", "t1", {held}),
             platform::ReplyRelay::kNotTheViewsDocument},
        };
        for (const auto& c : cases) {
          auto answered = h.driver().relay_post("main", c.post);
          ASSERT_TRUE(answered) << c.name;
          ASSERT_NE(answered->refusal, nullptr) << c.name;
          EXPECT_STREQ(answered->refusal, c.refusal) << c.name;
          EXPECT_EQ(answered->answers, "") << c.name;
        }
        EXPECT_TRUE(hold.take().empty());
      },
      {&hold});
}

TEST(ReplyRelay, late_answers_go_to_the_document_that_asked_together_by_token_and_never_to_a_page_of_another_origin) {
  HoldService hold;
  BridgeHarness harness;
  harness.run(
      [&](BridgeHarness& h) {
        // The held calls are answered after their posts: late. The call answered at
        // once is in its post's reply.
        auto first = h.driver().relay_post(
            "main", post_of(kOrigin, "a1",
                            {call_text(h, "plugin:hold|call", 51), call_text(h, "plugin:app|version", 53),
                             call_text(h, "plugin:hold|call", 55)}));
        ASSERT_TRUE(first);
        EXPECT_EQ(first->answers, R"([53,"0.1.0"])");
        auto second = h.driver().relay_post("main", post_of(kOrigin, "b2", {call_text(h, "plugin:hold|call", 61)}));
        ASSERT_TRUE(second);
        EXPECT_EQ(second->answers, "");
        auto held = hold.take();
        ASSERT_EQ(held.size(), 3u);
        // Given in one turn of the main thread, the answers of a document are handed
        // over together in the order they were given, one statement per token; one
        // given on another thread comes the same way.
        ASSERT_TRUE(h.driver().on_main([&](platform::headless::HeadlessPlatform&) {
          held[1].resolve("three");
          held[0].resolve("one");
        }));
        held[2].reject_message("refused");
        auto late = late_answers(h);
        EXPECT_EQ(late,
                  (std::vector<std::string>{
                      platform::late_answers_statement("a1", joined({R"([55,"three"])", R"([51,"one"])"}), kOrigin),
                      platform::late_answers_statement("b2", R"([62,"refused"])", kOrigin)}));

        // A document of another origin has replaced the one that asked: its answer is
        // dropped, and the new document's own still reaches it.
        ASSERT_TRUE(h.driver().relay_post("main", post_of(kOrigin, "c3", {call_text(h, "plugin:hold|call", 71)})));
        h.driver().navigate_page("main", "https://other.example/");
        ASSERT_TRUE(h.driver().relay_post(
            "main", post_of("https://other.example", "d4", {call_text(h, "plugin:hold|call", 81)})));
        held = hold.take();
        ASSERT_EQ(held.size(), 2u);
        held[0].resolve("lost");
        held[1].resolve("kept");
        late = late_answers(h);
        // "lost" was carried to the main thread before "kept": had it been handed over,
        // it would stand before it.
        ASSERT_EQ(late.size(), 3u);
        EXPECT_EQ(late.back(), platform::late_answers_statement("d4", R"([81,"kept"])", "https://other.example"));

        // A long answer reaches the relay as the string argument of a function call, not
        // as a literal.
        ASSERT_TRUE(h.driver().relay_post(
            "main", post_of("https://other.example", "e5", {call_text(h, "plugin:hold|call", 91)})));
        held = hold.take();
        ASSERT_EQ(held.size(), 1u);
        const std::string long_text(platform::kMaxLiteralLateAnswers, 'x');
        held[0].resolve(long_text);
        late = late_answers(h);
        ASSERT_EQ(late.size(), 4u);
        EXPECT_EQ(late.back(), platform::WebView::function_call_script(
                                   platform::late_answers_function("https://other.example"),
                                   {{"token", std::make_shared<const std::string>("e5")},
                                    {"answers", std::make_shared<const std::string>("[91,\"" + long_text + "\"]")}}));
      },
      {&hold});
}
