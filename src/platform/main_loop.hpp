// The main event loop's task queue as the core sees it. The loop itself runs inside
// `Platform::run`; this unit is how any thread hands work to the main thread.
// Thread-safe unless a method says otherwise.
#pragma once

#include <cassert>
#include <functional>
#include <future>
#include <thread>
#include <type_traits>

#include "support/result.hpp"

namespace tenquill::platform {

inline constexpr const char* kLoopGone = "the event loop is gone";

class MainLoop {
 public:
  using Task = std::function<void()>;

  virtual ~MainLoop() = default;

  // Queues a task for the main thread and wakes the loop. Tasks run in the order they
  // were posted. Returns false (and drops the task) once the loop has ended.
  [[nodiscard]] bool post(Task task) { return do_post(std::move(task)); }

  bool is_main_thread() const { return std::this_thread::get_id() == main_thread_; }

  // Runs `work` on the main thread and returns its value: at once on the main thread,
  // otherwise posted and waited for. Fails when the loop ended before running it.
  template <typename Work>
  auto run_on_main(Work&& work) -> support::Result<std::invoke_result_t<Work>> {
    using Value = std::invoke_result_t<Work>;
    if (is_main_thread()) {
      if constexpr (std::is_void_v<Value>) {
        work();
        return {};
      } else {
        return work();
      }
    }
    auto promise = std::make_shared<std::promise<Value>>();
    std::future<Value> answer = promise->get_future();
    // The task holds the only reference: when the loop drops it unrun, the promise is
    // destroyed and the wait below ends with a broken promise instead of hanging.
    bool posted = post([promise = std::move(promise), work = std::forward<Work>(work)]() mutable {
      if constexpr (std::is_void_v<Value>) {
        work();
        promise->set_value();
      } else {
        promise->set_value(work());
      }
    });
    if (!posted) return support::Error{kLoopGone};
    // The promise is broken when the loop ends with the task still queued.
    try {
      if constexpr (std::is_void_v<Value>) {
        answer.get();
        return {};
      } else {
        return answer.get();
      }
    } catch (const std::future_error&) {
      return support::Error{kLoopGone};
    }
  }

 protected:
  MainLoop() : main_thread_(std::this_thread::get_id()) {}
  virtual bool do_post(Task task) = 0;

 private:
  std::thread::id main_thread_;  // the thread that created the loop
};

}  // namespace tenquill::platform

// Main-thread-only operations assert it where assertions are on (TENQUILL_ASSERTS).
#if defined(TENQUILL_DEBUG_ASSERTS)
#define TENQUILL_ASSERT_MAIN_THREAD(loop) assert((loop).is_main_thread() && "main thread only")
#else
#define TENQUILL_ASSERT_MAIN_THREAD(loop) ((void)0)
#endif
