#include "support/worker_pool.hpp"

#include "support/entry_guard.hpp"

namespace tenquill::support {

WorkerPool::WorkerPool(std::size_t thread_count) : thread_count_(thread_count == 0 ? 1 : thread_count) {
  threads_.reserve(thread_count_);
  for (std::size_t i = 0; i < thread_count_; ++i) threads_.emplace_back([queue = queue_] { work(queue); });
}

WorkerPool::~WorkerPool() { shutdown(); }

bool WorkerPool::post(Task task) {
  // Notified under the lock, like the main loop: a task that ends the pool's owner
  // cannot free the pool while this thread is still inside the notification.
  std::lock_guard lock(queue_->mutex);
  if (queue_->stopping) return false;
  queue_->tasks.push_back(std::move(task));
  queue_->wake.notify_one();
  return true;
}

void WorkerPool::spawn_long_running(Task task) {
  std::thread([task = std::move(task)] { guard_entry("long-running worker task", task); }).detach();
}

void WorkerPool::shutdown() {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->stopping = true;
  }
  queue_->wake.notify_all();
  for (auto& thread : threads_) {
    if (!thread.joinable()) continue;
    // A task shutting its own pool: its worker holds the queue and ends by itself once
    // the task returns and the queue is drained.
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();
    } else {
      thread.join();
    }
  }
  threads_.clear();
}

void WorkerPool::work(const std::shared_ptr<Queue>& queue) {
  while (true) {
    Task task;
    {
      std::unique_lock lock(queue->mutex);
      queue->wake.wait(lock, [&queue] { return queue->stopping || !queue->tasks.empty(); });
      if (queue->tasks.empty()) return;  // stopping and drained
      task = std::move(queue->tasks.front());
      queue->tasks.pop_front();
    }
    guard_entry("worker pool task", task);
  }
}

}  // namespace tenquill::support
