// Work that an engine's objects need done on the main thread, handed over from any
// thread. An owner that lives on the main thread (the scheme router, a web view's reply
// relay) holds a `MainThreadLink` to itself; what its responders give on another
// thread reaches it through the link. The owner's destructor clears the link, on the
// main thread; work that arrives after that is dropped.
#pragma once

#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/main_loop.hpp"

namespace tenquill::platform {

template <typename Owner>
class MainThreadLink {
  // Declared before the handle, which names it.
  struct State {
    std::mutex mutex;  // guards owner and loop
    Owner* owner = nullptr;
    MainLoop* loop = nullptr;
    const std::thread::id main_thread = std::this_thread::get_id();  // the owner is made there
  };

 public:
  // Main thread.
  MainThreadLink(Owner& owner, MainLoop& loop) : state_(std::make_shared<State>()) {
    state_->owner = &owner;
    state_->loop = &loop;
  }
  ~MainThreadLink() {
    std::lock_guard lock(state_->mutex);
    state_->owner = nullptr;
    state_->loop = nullptr;
  }
  MainThreadLink(const MainThreadLink&) = delete;
  MainThreadLink& operator=(const MainThreadLink&) = delete;

  // What other threads hold: runs `act(owner)` on the main thread while the owner
  // lives, at once when called there (an answer given on the main thread, as most are,
  // costs no further turn of the loop), posted otherwise. Any thread.
  class Handle {
   public:
    template <typename Act>
    void run(Act act) const {
      auto state = state_.lock();
      if (!state) return;
      if (std::this_thread::get_id() == state->main_thread) {
        // The owner is only cleared on this thread, so reading it needs no lock.
        if (state->owner != nullptr) act(*state->owner);
        return;
      }
      std::lock_guard lock(state->mutex);   // held while posting, so the loop outlives the post
      if (state->owner == nullptr) return;  // the owner is gone: nothing to finish
      bool posted = state->loop->post([state, act = std::move(act)]() mutable {
        // Main thread; the owner is cleared on this thread too, so reading it is safe.
        if (state->owner != nullptr) act(*state->owner);
      });
      (void)posted;  // a loop that ended takes what was pending with it
    }

   private:
    friend class MainThreadLink;
    explicit Handle(std::weak_ptr<State> state) : state_(std::move(state)) {}
    std::weak_ptr<State> state_;
  };

  Handle handle() const { return Handle(state_); }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tenquill::platform
