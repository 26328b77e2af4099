// The platform layer's policy, exercised on the headless backend: the main loop's
// ordering and hand-off, and the window rules that every backend shares.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "platform/headless/headless_driver.hpp"
#include "platform/headless/headless_platform.hpp"

using namespace tenquill::platform;
using namespace tenquill::platform::headless;

namespace {

// The title repeats the label, and the size is a fixed, arbitrary value for windows that are never
// drawn on a screen.
WindowSpec spec(const std::string& label) {
  WindowSpec window;
  window.label = label;
  window.title = label;
  window.width = 1280;
  window.height = 860;
  return window;
}

// The address is fixed here and read back by the last window test, so the two must change
// together.
WebViewSpec view(const std::string& label, std::vector<UserScript> scripts = {}) {
  WebViewSpec spec;
  spec.label = label;
  spec.url = "https://app.example/";
  spec.scripts = std::move(scripts);
  return spec;
}

// Runs the loop on this (main) thread while `body` drives it from another thread,
// then exits the loop and returns its status.
int run_with(HeadlessPlatform& platform, std::function<void(HeadlessPlatform&)> on_ready,
             std::function<void(HeadlessDriver&)> body, int exit_status = 0) {
  HeadlessDriver driver(platform);
  std::thread tester;
  PlatformHandlers handlers;
  handlers.run_event = [&](const RunEvent& event) {
    // The handler also receives the exit events. Without this filter, each of them would run the
    // setup again and assign over a thread that is still joinable, which terminates the process.
    if (event.kind != RunEventKind::ready) return;
    // Runs on the loop's own thread and finishes before the tester starts, so windows created here
    // already exist when the body looks them up.
    on_ready(platform);
    tester = std::thread([&] {
      body(driver);
      // A failed ASSERT in the body returns only from the body, so the exit is still requested and
      // the loop does not hang.
      platform.request_exit(exit_status);
    });
  };
  int status = platform.run(std::move(handlers));
  // The loop has ended, but the tester may still be returning from its exit request. It uses
  // locals of this function, so it is joined before they go away.
  tester.join();
  return status;
}

}  // namespace

TEST(Pixels, copies_share_the_bytes_and_static_bytes_are_referred_to_not_copied) {
  static const std::uint8_t kStatic[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // One by two pixels at four bytes each makes the eight bytes checked below.
  const Image referring{1, 2, Pixels::of_static(kStatic)};
  EXPECT_EQ(referring.rgba.data(), kStatic);
  EXPECT_EQ(referring.rgba.size(), 8u);

  std::vector<std::uint8_t> bytes = {9, 8, 7, 6};
  // Taken before the move, because the vector no longer owns the buffer afterwards. Moving a
  // vector hands its buffer over, so an equal address proves that nothing was copied.
  const std::uint8_t* given = bytes.data();
  const Image owning{1, 1, std::move(bytes)};
  EXPECT_EQ(owning.rgba.data(), given);  // taken over, not copied

  Image copy = owning;
  EXPECT_EQ(copy.rgba.data(), owning.rgba.data());
  EXPECT_EQ(copy.rgba.to_vector(), (std::vector<std::uint8_t>{9, 8, 7, 6}));
  {
    const Image outlived = Image{1, 1, std::vector<std::uint8_t>{4, 3, 2, 1}};
    // Assigning drops the copy's share of the earlier bytes and takes a share of these, whose
    // first owner is destroyed at the closing brace.
    copy = outlived;
  }
  EXPECT_EQ(copy.rgba.to_vector(), (std::vector<std::uint8_t>{4, 3, 2, 1}));  // the copy keeps the bytes alive
  EXPECT_TRUE(Pixels().empty());
  EXPECT_EQ(Pixels().begin(), Pixels().end());
}

TEST(MainLoop, tasks_posted_from_other_threads_run_in_order_on_the_main_thread) {
  HeadlessPlatform platform;
  // Written only by tasks on the main thread and read here after the loop has ended and the tester
  // is joined, so it needs no lock.
  std::vector<int> order;
  bool all_on_main = true;
  int status = run_with(
      platform, [](HeadlessPlatform&) {},
      [&](HeadlessDriver&) {
        for (int i = 0; i < 100; ++i) {
          // The number is captured by value, since the loop has usually moved on by the time the
          // task runs.
          ASSERT_TRUE(platform.main_loop().post([&, i] {
            all_on_main = all_on_main && platform.main_loop().is_main_thread();
            order.push_back(i);
          }));
        }
        // Blocks the tester until the main thread has answered. Tasks run in the order they were
        // posted, so this also acts as a barrier behind all hundred of them.
        auto answer = platform.main_loop().run_on_main([&] { return static_cast<int>(order.size()); });
        ASSERT_TRUE(answer.ok());
        EXPECT_EQ(*answer, 100);  // the query waited behind the hundred posts
      },
      7);
  EXPECT_EQ(status, 7);
  EXPECT_TRUE(all_on_main);
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST(MainLoop, after_the_loop_ended_posts_are_refused_and_queries_fail) {
  HeadlessPlatform platform;
  EXPECT_EQ(run_with(
                platform, [](HeadlessPlatform&) {}, [](HeadlessDriver&) {}),
            0);
  EXPECT_FALSE(platform.main_loop().post([] {}));
  std::thread other([&] {
    auto answer = platform.main_loop().run_on_main([] { return 1; });
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().message, kLoopGone);
  });
  other.join();
}

TEST(MainLoop, a_query_still_queued_when_the_loop_ends_fails_instead_of_waiting_forever) {
  HeadlessPlatform platform;
  std::thread asker;
  // Starts as a different error, so the final comparison cannot pass unless the query was really
  // made and answered.
  tenquill::support::Result<int> answer = tenquill::support::Error{"not asked"};
  PlatformHandlers handlers;
  handlers.run_event = [&](const RunEvent& event) {
    if (event.kind != RunEventKind::ready) return;
    // The query comes from a second thread because it blocks its caller, while the main thread has
    // to stay free to run the task that ends the loop.
    asker = std::thread([&] {
      // The loop ends in the task posted first; the query queued behind it is dropped
      // unrun (or, when it comes later, refused).
      ASSERT_TRUE(platform.main_loop().post([&] { platform.abort_loop(4); }));
      answer = platform.main_loop().run_on_main([] { return 1; });
    });
  };
  EXPECT_EQ(platform.run(std::move(handlers)), 4);
  // Joined before the answer is read, since the other thread writes it. If the dropped query were
  // never woken, the test would hang here.
  asker.join();
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().message, kLoopGone);
}

// The test command builds every build with assertions; a build without them reports
// this test as skipped, which the test command lists and CI counts as a failure.
TEST(MainLoop, a_main_thread_operation_from_another_thread_stops_the_process) {
#if defined(TENQUILL_DEBUG_ASSERTS)
  // This style runs the test binary afresh for the child process instead of only forking, which
  // matters when threads are involved.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The platform is created on the child's main thread and run from another one, which is the
  // misuse being tested. The text is matched against what the child writes to standard error.
  EXPECT_DEATH(
      {
        HeadlessPlatform platform;
        std::thread([&] { (void)platform.run({}); }).join();
      },
      "main thread only");
#else
  GTEST_SKIP() << "assertions are compiled out of this build (TENQUILL_ASSERTS is off)";
#endif
}

TEST(MainLoop, exit_is_announced_as_requested_then_exit_with_the_status) {
  HeadlessPlatform platform;
  std::vector<std::pair<RunEventKind, int>> seen;
  PlatformHandlers handlers;
  handlers.run_event = [&](const RunEvent& event) {
    seen.emplace_back(event.kind, event.exit_code);
    // The exit is requested from inside the ready handler, so this also shows that a request made
    // during an event still leads to both later events. The status 3 is carried by each of them
    // and returned by the loop.
    if (event.kind == RunEventKind::ready) platform.request_exit(3);
  };
  EXPECT_EQ(platform.run(std::move(handlers)), 3);
  using K = RunEventKind;
  EXPECT_EQ(seen, (std::vector<std::pair<K, int>>{{K::ready, 0}, {K::exit_requested, 3}, {K::exit, 3}}));
}

TEST(Window, focus_acts_only_on_a_visible_window_that_is_not_minimized) {
  HeadlessPlatform platform;
  run_with(
      platform, [](HeadlessPlatform& p) { ASSERT_TRUE(p.create_window(spec("main"), view("main")).ok()); },
      [&](HeadlessDriver& driver) {
        auto window = platform.window_by_label("main");
        ASSERT_TRUE(window);
        driver.activate_other_application();
        ASSERT_TRUE(window->hide().ok());
        ASSERT_TRUE(window->set_focus().ok());
        ASSERT_TRUE(driver.sync());
        EXPECT_EQ(driver.window("main")->activations, 0);  // hidden: nothing

        ASSERT_TRUE(window->show().ok());
        ASSERT_TRUE(window->minimize().ok());
        ASSERT_TRUE(window->set_focus().ok());
        EXPECT_EQ(driver.window("main")->activations, 0);  // minimized: nothing

        ASSERT_TRUE(window->unminimize().ok());
        ASSERT_TRUE(window->set_focus().ok());
        auto record = driver.window("main");
        EXPECT_EQ(record->activations, 1);
        EXPECT_TRUE(record->state.focused);
        EXPECT_TRUE(driver.application_active());
      });
}

TEST(Window, operations_on_a_destroyed_window_fail_and_lookups_forget_it) {
  HeadlessPlatform platform;
  run_with(
      platform,
      [](HeadlessPlatform& p) {
        ASSERT_TRUE(p.create_window(spec("main"), view("main")).ok());
        auto duplicate = p.create_window(spec("main"), view("main"));
        ASSERT_FALSE(duplicate.ok());
        EXPECT_EQ(duplicate.error().message, "a window with the label `main` already exists");
      },
      [&](HeadlessDriver& driver) {
        // The handle is taken before the window is destroyed and stays usable afterwards. Calls
        // through it return an error, while new lookups for both the window and its web view
        // return null.
        auto window = platform.window_by_label("main");
        ASSERT_TRUE(window);
        driver.destroy_window("main");
        EXPECT_EQ(window->show().error().message, kWindowGone);
        EXPECT_EQ(window->is_visible().error().message, kWindowGone);
        EXPECT_EQ(platform.window_by_label("main"), nullptr);
        EXPECT_EQ(platform.webview_by_label("main"), nullptr);
      });
}

TEST(Window, evaluated_scripts_are_kept_in_the_order_they_were_sent) {
  HeadlessPlatform platform;
  run_with(
      platform,
      [](HeadlessPlatform& p) {
        // These are registered when the view is created and are recorded apart from the scripts
        // evaluated later, so the counts below are 2 and 50.
        UserScript first{"first()", FrameScope::main_frame_only};
        UserScript second{"second()", FrameScope::all_frames};
        ASSERT_TRUE(p.create_window(spec("main"), view("main", {first, second})).ok());
      },
      [&](HeadlessDriver& driver) {
        auto view = platform.webview_by_label("main");
        ASSERT_TRUE(view);
        for (int i = 0; i < 50; ++i) ASSERT_TRUE(view->evaluate_script("step(" + std::to_string(i) + ")").ok());
        auto record = driver.window("main");
        ASSERT_EQ(record->evaluated.size(), 50u);
        EXPECT_EQ(record->evaluated.front(), "step(0)");
        EXPECT_EQ(record->evaluated.back(), "step(49)");
        ASSERT_EQ(record->scripts.size(), 2u);
        EXPECT_EQ(record->scripts[1].scope, FrameScope::all_frames);
        EXPECT_EQ(*view->url(), "https://app.example/");
      });
}

TEST(Window, function_calls_take_their_turn_among_evaluations_and_run_only_in_their_origin) {
  HeadlessPlatform platform;
  run_with(
      platform, [](HeadlessPlatform& p) { ASSERT_TRUE(p.create_window(spec("main"), view("main")).ok()); },
      [&](HeadlessDriver& driver) {
        auto view = platform.webview_by_label("main");
        ASSERT_TRUE(view);
        auto text = std::make_shared<const std::string>("it's \"quoted\" \\ and\nbroken \xE2\x80\xA8");
        std::promise<bool> here;
        std::promise<bool> elsewhere;
        ASSERT_TRUE(view->evaluate_script("before()").ok());
        ASSERT_TRUE(view->call_function_in_origin("return take(text, n)", {{"text", text}, {"n", text}},
                                                  "https://app.example", [&](bool ran) { here.set_value(ran); })
                        .ok());
        ASSERT_TRUE(view->call_function_in_origin("return take(text)", {{"text", text}}, "https://other.example",
                                                  [&](bool ran) { elsewhere.set_value(ran); })
                        .ok());
        ASSERT_TRUE(view->evaluate_script("after()").ok());
        EXPECT_TRUE(here.get_future().get());
        EXPECT_FALSE(elsewhere.get_future().get());  // dropped: not the committed document's origin
        auto record = driver.window("main");
        // The line separator needs no escape in a string literal.
        const std::string literal = R"("it's \"quoted\" \\ and\nbroken )"
                                    "\xE2\x80\xA8\"";
        const std::vector<std::string> expected = {
            "before()",
            "(function (text, n) {\nif (location.origin === \"https://app.example\") {\nreturn take(text, n)\n}\n})(" +
                literal + ", " + literal + ")",
            "after()"};
        EXPECT_EQ(record->evaluated, expected);
      });
}
