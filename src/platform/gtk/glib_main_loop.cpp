#include "platform/gtk/glib_main_loop.hpp"

#include <glib.h>

#include "support/entry_guard.hpp"

namespace tenquill::platform::gtk {

struct GlibMainLoop::Queue {
  std::mutex mutex;  // guards tasks, ended, source
  std::deque<Task> tasks;
  bool ended = false;
  GSource* source = nullptr;  // the pending idle source, if one is attached
  GlibMainLoop* owner = nullptr;
};

GlibMainLoop::GlibMainLoop() : queue_(std::make_shared<Queue>()) { queue_->owner = this; }

GlibMainLoop::~GlibMainLoop() {
  std::lock_guard lock(queue_->mutex);
  queue_->ended = true;
  if (queue_->source != nullptr) {
    g_source_destroy(queue_->source);
    g_source_unref(queue_->source);
    queue_->source = nullptr;
  }
  if (loop_ != nullptr) g_main_loop_unref(loop_);
}

bool GlibMainLoop::do_post(Task task) {
  std::lock_guard lock(queue_->mutex);
  if (queue_->ended) return false;
  queue_->tasks.push_back(std::move(task));
  if (queue_->source == nullptr) {
    // One source for the whole batch: the tasks keep their order however many threads
    // post, and attaching it wakes the default context.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, support::c_entry<"main loop tasks", &GlibMainLoop::drain>, this, nullptr);
    g_source_attach(source, nullptr);
    queue_->source = source;  // keeps our reference until the batch has run
  }
  return true;
}

int GlibMainLoop::drain(void* data) {
  auto& self = *static_cast<GlibMainLoop*>(data);
  std::deque<Task> batch;
  {
    std::lock_guard lock(self.queue_->mutex);
    batch.swap(self.queue_->tasks);
    if (self.queue_->source != nullptr) {
      g_source_unref(self.queue_->source);  // the context keeps it alive until we return
      self.queue_->source = nullptr;
    }
  }
  while (!batch.empty() && !self.quitting_) {
    Task task = std::move(batch.front());
    batch.pop_front();
    task();
  }
  if (!batch.empty()) {
    // Quit came from inside the batch: what is left goes back in front, to be dropped
    // with the rest when `run` returns.
    std::lock_guard lock(self.queue_->mutex);
    for (auto it = batch.rbegin(); it != batch.rend(); ++it) self.queue_->tasks.push_front(std::move(*it));
  }
  return G_SOURCE_REMOVE;
}

int GlibMainLoop::run() {
  TENQUILL_ASSERT_MAIN_THREAD(*this);
  quitting_ = false;
  if (loop_ == nullptr) loop_ = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop_);
  std::deque<Task> dropped;
  {
    std::lock_guard lock(queue_->mutex);
    queue_->ended = true;
    dropped.swap(queue_->tasks);
    if (queue_->source != nullptr) {
      g_source_destroy(queue_->source);
      g_source_unref(queue_->source);
      queue_->source = nullptr;
    }
  }
  return status_;  // `dropped` goes out of scope here: waiters see a broken promise
}

void GlibMainLoop::quit(int status) {
  TENQUILL_ASSERT_MAIN_THREAD(*this);
  quitting_ = true;
  status_ = status;
  if (loop_ != nullptr) g_main_loop_quit(loop_);
}

}  // namespace tenquill::platform::gtk
