// The desktop backend's main loop on GLib's default context (no display needed):
// ordering across threads, tasks posted from inside a task, quit, and refusal after
// the loop ended.
#include "platform/gtk/glib_main_loop.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using tenquill::platform::kLoopGone;
using tenquill::platform::gtk::GlibMainLoop;

// The posters may start before run() does, so early tasks wait in the queue.
TEST(GlibMainLoop, tasks_from_many_threads_keep_each_threads_order_and_run_on_the_main_thread) {
  GlibMainLoop loop;
  constexpr int kThreads = 4;
  constexpr int kTasks = 500;
  std::vector<std::vector<int>> seen(kThreads);
  bool all_on_main = true;
  // Like the two variables above, it is touched by tasks alone until run() returns, so it needs no
  // lock as long as tasks stay on the main thread.
  int finished = 0;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kTasks; ++i) {
        ASSERT_TRUE(loop.post([&, t, i] {
          all_on_main = all_on_main && loop.is_main_thread();
          seen[t].push_back(i);
        }));
      }
      // Posted behind the thread's own 500 tasks. When the fourth such task runs, all 2000
      // numbered tasks have run, so quitting loses none.
      ASSERT_TRUE(loop.post([&] {
        if (++finished == kThreads) loop.quit(5);
      }));
    });
  }
  EXPECT_EQ(loop.run(), 5);
  for (auto& poster : posters) poster.join();
  EXPECT_TRUE(all_on_main);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kTasks)) << "thread " << t;
    for (int i = 0; i < kTasks; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
  }
}

TEST(GlibMainLoop, a_task_posted_from_a_task_runs_after_it_and_after_tasks_queued_before) {
  GlibMainLoop loop;
  std::vector<std::string> order;
  ASSERT_TRUE(loop.post([&] {
    order.push_back("first begins");
    // This joins the queue behind "second", which was posted before the loop began, so it runs
    // last and may quit.
    ASSERT_TRUE(loop.post([&] {
      order.push_back("posted by first");
      loop.quit(0);
    }));
    order.push_back("first ends");
  }));
  ASSERT_TRUE(loop.post([&] { order.push_back("second"); }));
  EXPECT_EQ(loop.run(), 0);
  EXPECT_EQ(order, (std::vector<std::string>{"first begins", "first ends", "second", "posted by first"}));
}

TEST(GlibMainLoop, after_quit_nothing_more_runs_posts_fail_and_waiting_queries_fail) {
  GlibMainLoop loop;
  bool ran_after_quit = false;
  std::thread asker;
  // Starts as an error with its own text, so an answer that was never written can't pass for the
  // loop's refusal.
  tenquill::support::Result<int> answer = tenquill::support::Error{"not asked"};
  ASSERT_TRUE(loop.post([&] {
    // A query from another thread that reaches the queue only behind the quit.
    asker = std::thread([&] { answer = loop.run_on_main([] { return 1; }); });
    loop.quit(2);
  }));
  ASSERT_TRUE(loop.post([&] { ran_after_quit = true; }));
  EXPECT_EQ(loop.run(), 2);
  // The join comes before the answer is read, because the other thread writes it.
  asker.join();
  EXPECT_FALSE(ran_after_quit);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().message, kLoopGone);
  // Refusal shows in the return value; nothing is thrown.
  EXPECT_FALSE(loop.post([] {}));
}
