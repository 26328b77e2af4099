// A fixed pool of worker threads that runs posted tasks. Thread-safe: tasks may be
// posted from any thread, including from a task. Long-running tasks (an accept loop)
// occupy one worker each; the pool keeps at least one more for ordinary tasks.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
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

  // Finishes queued tasks and joins the workers. Idempotent.
  void shutdown();

  std::size_t thread_count() const { return threads_.size(); }

 private:
  void work();

  std::mutex mutex_;  // guards queue_ and stopping_
  std::condition_variable wake_;
  std::deque<Task> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tenquill::support
