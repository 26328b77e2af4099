// The main loop of the desktop backend, on GLib's default main context. Tasks posted
// from any thread go into one queue in order; an idle source on the default context
// drains it, and attaching that source wakes the context from any thread.
#pragma once

#include <deque>
#include <memory>
#include <mutex>

#include "platform/main_loop.hpp"

typedef struct _GMainLoop GMainLoop;

namespace tenquill::platform::gtk {

class GlibMainLoop final : public MainLoop {
 public:
  GlibMainLoop();
  ~GlibMainLoop() override;

  // Main thread: runs the default context until quit; returns the status given to
  // quit. Tasks still queued when it returns are dropped, and later posts fail.
  int run();
  // Main thread: the running task finishes, no further task runs, `run` returns.
  void quit(int status);

 protected:
  bool do_post(Task task) override;

 private:
  struct Queue;
  static int drain(void* data);  // the idle source's callback, main thread

  std::shared_ptr<Queue> queue_;
  GMainLoop* loop_ = nullptr;  // main thread
  bool quitting_ = false;      // main thread
  int status_ = 0;             // main thread
};

}  // namespace tenquill::platform::gtk
