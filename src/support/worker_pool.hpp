// A fixed pool of worker threads that runs posted tasks. Thread-safe: tasks may be
// posted from any thread, including from a task. Long-running tasks (an accept loop)
// occupy one worker each; the pool keeps at least one more for ordinary tasks.
//
// The workers share the queue with the pool object, not through it, so a task may
// shut the pool down or destroy it: its own worker is let go rather than joined, and
// ends once the queue is drained.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tenquill::support {

class WorkerPool {
 public:
  using Task = std::function<void()>;

  explicit WorkerPool(std::size_t thread_count);
  ~WorkerPool();  // stops taking tasks, finishes the queued ones, joins
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues a task. Returns false once the pool is shutting down (the task is dropped).
  bool post(Task task);

  // Runs a task that blocks for the life of the process on a thread of its own, so
  // that it never starves the pool. The thread is detached at shutdown.
  void spawn_long_running(Task task);

  // Stops taking tasks, finishes the queued ones and joins the workers; from a task,
  // every worker but the caller's own. Idempotent.
  void shutdown();

  std::size_t thread_count() const { return thread_count_; }

 private:
  struct Queue {
    std::mutex mutex;  // guards tasks and stopping
    std::condition_variable wake;
    std::deque<Task> tasks;
    bool stopping = false;
  };
  static void work(const std::shared_ptr<Queue>& queue);

  const std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
  std::size_t thread_count_ = 0;
  std::vector<std::thread> threads_;  // joined or let go by shutdown
};

}  // namespace tenquill::support
