// The bridge under faults, on the headless backend: pages that reload or go to another
// origin while calls run, a main window destroyed by other means, emits to web views
// that have gone and a worker pool held by slow commands. Each test shows that every
// command still ran, every call was answered at most once, and the shell goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>

#include "bridge/service.hpp"
#include "bridge_harness.hpp"

using namespace tenquill;
using tenquill::testing::body_text;
using tenquill::testing::BridgeHarness;
using tenquill::testing::header;
using tenquill::testing::in_page;

namespace {

constexpr auto kWait = std::chrono::seconds(10);

// "hold|wait" runs on the worker pool and blocks there until the test opens the gate;
// it then answers with its argument `n`. The counters show which commands ran.
class HoldService final : public bridge::Service {
 public:
  HoldService() : Service("hold") {}

  bool handle_command(bridge::App& app, bridge::Invocation& call) override {
    if (call.command != "wait") return false;
    bridge::run_on_workers(app, call, [this](bridge::Invocation& job) {
      {
        std::unique_lock lock(mutex_);
        ++started_;
        changed_.notify_all();
        changed_.wait_for(lock, kWait, [this] { return open_; });
      }
      // Answered before it counts as finished: a reply evaluated in the page is queued
      // to the main loop by then, ahead of anything the test queues after the wait.
      job.responder.resolve(std::get<support::Json>(job.request.body).value("n", -1));
      {
        std::lock_guard lock(mutex_);
        ++finished_;
        changed_.notify_all();
      }
    });
    return true;
  }

  bool wait_started(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWait, [&] { return started_ >= count; });
  }
  bool wait_finished(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWait, [&] { return finished_ >= count; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  int started() {
    std::lock_guard lock(mutex_);
    return started_;
  }

 private:
  std::mutex mutex_;  // guards the counters and open_
  std::condition_variable changed_;
  int started_ = 0;
  int finished_ = 0;
  bool open_ = false;
};

// A message-channel call of "hold|wait" as the page posts it.
std::string hold_message(const std::string& key, int n) {
  return support::to_json_text(support::Json{{"cmd", "plugin:hold|wait"},
                                             {"callback", 1000 + n},
                                             {"error", 2000 + n},
                                             {"payload", {{"n", n}}},
                                             {"__TENQUILL_INVOKE_KEY__", key}});
}

std::size_t count_containing(const std::vector<std::string>& texts, const std::string& part) {
  return static_cast<std::size_t>(std::count_if(
      texts.begin(), texts.end(), [&](const std::string& text) { return text.find(part) != std::string::npos; }));
}

std::string run_callback(int id, int value) {
  return "window.__TENQUILL_INTERNALS__.runCallback(" + std::to_string(id) + ", " + std::to_string(value) + ")";
}

}  // namespace

TEST(BridgeFaults, calls_in_flight_across_a_reload_run_and_are_answered_once_and_the_new_page_calls_again) {
  BridgeHarness harness;
  HoldService hold;
  harness.run(
      [&](BridgeHarness& h) {
        constexpr int kCalls = 3;
        for (int n = 0; n < kCalls; ++n) h.post_message(hold_message(h.key(), n));
        // A scheme call in flight as well, answered on its own request.
        auto scheme_call =
            std::async(std::launch::async, [&] { return h.invoke_over_scheme("plugin:hold|wait", R"({"n":7})"); });
        ASSERT_TRUE(hold.wait_started(kCalls + 1));

        h.driver().reload_page("main");
        ASSERT_EQ(h.driver().window("main")->page_loads, 2);
        hold.open();
        ASSERT_TRUE(hold.wait_finished(kCalls + 1));

        auto answered = scheme_call.get();
        ASSERT_TRUE(answered.has_value());
        EXPECT_EQ(header(*answered, "Tenquill-Response"), "ok");
        EXPECT_EQ(body_text(*answered), "7");
        // Same origin: the replies are evaluated in the reloaded page, where they find
        // no handler and only warn. Each is there once.
        auto evaluated = h.wait_for_evaluations(kCalls);
        for (int n = 0; n < kCalls; ++n) {
          EXPECT_EQ(count_containing(evaluated, run_callback(1000 + n, n)), 1u) << n;
          EXPECT_EQ(count_containing(evaluated, "runCallback(" + std::to_string(2000 + n)), 0u) << n;
        }
        // The reloaded page calls as before.
        auto version = tenquill::testing::call(h, "plugin:app|version");
        EXPECT_EQ(version.outcome, "ok");
        EXPECT_EQ(hold.started(), kCalls + 1);
      },
      {&hold});
}

TEST(BridgeFaults, what_a_page_asked_for_never_reaches_a_page_of_another_origin_that_replaced_it) {
  BridgeHarness harness;
  HoldService hold;
  harness.run(
      [&](BridgeHarness& h) {
        // A listener of the hosted page, and a call in flight over the message channel.
        auto listened = tenquill::testing::call(h, "plugin:event|listen",
                                                {{"event", "ping"}, {"target", {{"kind", "Any"}}}, {"handler", 5}});
        ASSERT_EQ(listened.outcome, "ok") << listened.text;
        h.post_message(hold_message(h.key(), 1));
        ASSERT_TRUE(hold.wait_started(1));
        const std::size_t before = h.evaluated().size();

        h.driver().navigate_page("main", "https://elsewhere.example/landing");
        hold.open();
        ASSERT_TRUE(hold.wait_finished(1));
        ASSERT_TRUE(h.events().emit("ping", "secret").ok());
        ASSERT_TRUE(h.driver().sync());
        ASSERT_TRUE(h.driver().sync());  // the reply and the delivery were queued before this
        auto evaluated = h.evaluated();
        EXPECT_EQ(evaluated.size(), before) << evaluated.back();

        // Back on the hosted origin, new calls and new listeners work again.
        h.driver().navigate_page("main", "https://app.tenquill.app/again");
        h.post_message(hold_message(h.key(), 2));
        ASSERT_TRUE(hold.wait_finished(2));
        evaluated = h.wait_for_evaluations(before + 1);
        ASSERT_EQ(evaluated.size(), before + 1);
        EXPECT_EQ(evaluated.back(), in_page(run_callback(1002, 2)));
      },
      {&hold});
}

TEST(BridgeFaults, an_event_for_the_hosted_page_waits_out_other_documents_and_reaches_its_next_listener_once) {
  using platform::headless::NavigationStep;
  BridgeHarness harness;
  harness.run([](BridgeHarness& h) {
    auto listen = [&](int handler) {
      auto listened = tenquill::testing::call(h, "plugin:event|listen",
                                              {{"event", "link"}, {"target", {{"kind", "Any"}}}, {"handler", handler}});
      EXPECT_EQ(listened.outcome, "ok") << listened.text;
      return listened.value.get<std::uint32_t>();
    };
    auto emit = [&](const char* payload) {
      ASSERT_TRUE(h.events().emit("link", payload).ok());
      ASSERT_TRUE(h.driver().sync());
      ASSERT_TRUE(h.driver().sync());  // the page's answer, and what became of the event
    };
    auto deliveries = [&](const std::string& payload) {
      return count_containing(h.evaluated(), "payload: \"" + payload + "\"");
    };
    std::uint32_t first = listen(5);

    // Another origin commits; its page is then redirected to the hosted origin and stopped
    // there, and later fails a load to it: the view's address names the hosted origin for
    // a while, but the document that runs never does.
    h.driver().navigation_step("main", NavigationStep::begin, "https://elsewhere.example/");
    emit("while-leaving");  // the hosted document still runs: it is the one that gets this
    h.driver().navigation_step("main", NavigationStep::commit);
    emit("a");
    h.driver().navigation_step("main", NavigationStep::begin, "https://elsewhere.example/bounce");
    h.driver().navigation_step("main", NavigationStep::redirect, "https://app.tenquill.app/");
    emit("b");
    h.driver().navigation_step("main", NavigationStep::stop);
    h.driver().navigation_step("main", NavigationStep::begin, "https://app.tenquill.app/");
    h.driver().navigation_step("main", NavigationStep::fail);
    EXPECT_EQ(h.driver().window("main")->committed_url, "https://elsewhere.example/");
    EXPECT_EQ(deliveries("while-leaving"), 1u);
    EXPECT_EQ(deliveries("a"), 0u);
    EXPECT_EQ(deliveries("b"), 0u);

    // The hosted document commits, but does not listen yet: its statement finds no
    // listener, and the event waits with the others.
    h.driver().navigation_step("main", NavigationStep::begin, "https://app.tenquill.app/");
    h.driver().navigation_step("main", NavigationStep::commit);
    h.driver().set_script_results("main", false);
    emit("c");
    EXPECT_EQ(deliveries("c"), 1u);

    // Its listener gets every waiting event, in order, for its own identifier alone.
    h.driver().set_script_results("main", true);
    std::uint32_t second = listen(6);
    ASSERT_TRUE(h.driver().sync());
    const std::string to_second = "}, [" + std::to_string(second) + "])";
    std::vector<std::string> after;
    for (const auto& statement : h.evaluated()) {
      if (statement.find(to_second) != std::string::npos) after.push_back(statement);
    }
    ASSERT_EQ(after.size(), 3u);
    EXPECT_NE(after[0].find("payload: \"a\""), std::string::npos) << after[0];
    EXPECT_NE(after[1].find("payload: \"b\""), std::string::npos) << after[1];
    EXPECT_NE(after[2].find("payload: \"c\""), std::string::npos) << after[2];
    const std::string guard = in_page("").substr(0, in_page("").size() - 2);  // up to the statement
    for (const auto& statement : after) EXPECT_EQ(statement.rfind(guard, 0), 0u) << statement;

    // Taken once: a later listener finds nothing waiting, and a new event goes to both.
    listen(7);
    emit("d");
    EXPECT_EQ(deliveries("a"), 1u);
    EXPECT_EQ(deliveries("c"), 2u);  // the attempt that found no listener, and the delivery
    EXPECT_EQ(count_containing(h.evaluated(), "[" + std::to_string(first) + "," + std::to_string(second)), 1u);
  });
}

TEST(BridgeFaults, calls_pending_when_the_main_window_is_destroyed_by_other_means_still_run_and_the_shell_goes_on) {
  BridgeHarness harness;
  HoldService hold;
  harness.extra_windows.push_back([] {
    platform::WindowSpec second;
    second.label = "second";
    return second;
  }());
  harness.run(
      [&](BridgeHarness& h) {
        h.post_message(hold_message(h.key(), 1));
        auto scheme_call =
            std::async(std::launch::async, [&] { return h.invoke_over_scheme("plugin:hold|wait", R"({"n":2})"); });
        ASSERT_TRUE(hold.wait_started(2));
        h.driver().destroy_window("main");
        hold.open();
        ASSERT_TRUE(hold.wait_finished(2));
        // The scheme call's request is answered (the engine drops it with its page);
        // the message-channel reply has no page left and is dropped.
        auto answered = scheme_call.get();
        ASSERT_TRUE(answered.has_value());
        EXPECT_EQ(body_text(*answered), "2");
        ASSERT_TRUE(h.driver().sync());
        EXPECT_EQ(count_containing(h.driver().window("main")->evaluated, "runCallback(1001"), 0u);

        // A request that still arrives for the gone view is refused with its text.
        auto late = h.invoke_over_scheme("plugin:app|version", "{}");
        ASSERT_TRUE(late.has_value());
        EXPECT_EQ(late->status, 500);
        EXPECT_EQ(body_text(*late), "failed to acquire webview reference");
        // The other window works on.
        auto version = h.invoke_from("second", "plugin:app|version", "{}");
        ASSERT_TRUE(version.has_value());
        EXPECT_EQ(header(*version, "Tenquill-Response"), "ok");
      },
      {&hold});
}

TEST(BridgeFaults, an_emit_reaches_the_views_still_there_and_the_shells_listeners_when_one_listening_view_has_gone) {
  BridgeHarness harness;
  harness.extra_windows.push_back([] {
    platform::WindowSpec second;
    second.label = "second";
    return second;
  }());
  harness.run([&](BridgeHarness& h) {
    auto listen_body = R"({"event":"ping","target":{"kind":"Any"},"handler":9})";
    auto main_listen = h.invoke_from("main", "plugin:event|listen", listen_body);
    auto second_listen = h.invoke_from("second", "plugin:event|listen", listen_body);
    ASSERT_EQ(header(*main_listen, "Tenquill-Response"), "ok");
    ASSERT_EQ(header(*second_listen, "Tenquill-Response"), "ok");
    std::atomic<int> native_calls{0};
    h.events().listen_native("ping", [&](const bridge::NativeEvent&) { ++native_calls; });

    // "main" is destroyed first, so the bus meets the gone view before the other one.
    h.driver().destroy_window("main");
    const auto second_before = h.driver().window("second")->evaluated.size();
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      EXPECT_TRUE(h.events().emit("ping", round).ok());
      EXPECT_TRUE(
          h.events().emit_to(bridge::EventTarget{bridge::EventTarget::Kind::webview, "main"}, "ping", round).ok());
    }
    ASSERT_TRUE(h.driver().sync());
    EXPECT_EQ(native_calls.load(), 4);
    // A listener of any target hears the emits to "main" as well.
    auto second = h.driver().window("second")->evaluated;
    ASSERT_EQ(second.size(), second_before + 4);
    for (std::size_t i = 0; i < 4; ++i) {
      std::string payload = "payload: " + std::to_string(i / 2) + " }";
      EXPECT_NE(second[second_before + i].find(payload), std::string::npos) << second[second_before + i];
    }
    EXPECT_FALSE(h.events().has_page_listener("main", "ping", [](const bridge::EventTarget&) { return true; }));
  });
}

TEST(BridgeFaults, a_worker_pool_held_by_slow_commands_leaves_the_main_thread_answering_and_runs_every_command_later) {
  BridgeHarness harness;
  HoldService hold;
  harness.run(
      [&](BridgeHarness& h) {
        constexpr int kWorkers = 4;  // the harness's pool
        constexpr int kCalls = 3 * kWorkers;
        for (int n = 0; n < kCalls; ++n) h.post_message(hold_message(h.key(), n));
        ASSERT_TRUE(hold.wait_started(kWorkers));  // every worker is held; the rest wait in the queue

        // The main thread still handles window operations, inline commands and events.
        for (int round = 0; round < 20; ++round) {
          ASSERT_TRUE(h.driver().sync());
          auto version = tenquill::testing::call(h, "plugin:app|version");
          ASSERT_EQ(version.outcome, "ok");
          ASSERT_TRUE(h.driver().window("main").has_value());
        }
        EXPECT_EQ(hold.started(), kWorkers);

        hold.open();
        ASSERT_TRUE(hold.wait_finished(kCalls));
        auto evaluated = h.wait_for_evaluations(static_cast<std::size_t>(kCalls));
        for (int n = 0; n < kCalls; ++n) EXPECT_EQ(count_containing(evaluated, run_callback(1000 + n, n)), 1u) << n;
      },
      {&hold});
}
