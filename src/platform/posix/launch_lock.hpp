// An advisory lock that serialises the start-up of shells of one user: connect to the
// running instance, or else clear a stale socket, bind and listen, all under the lock,
// so that two first launches started together cannot both become the running
// instance. The lock file sits beside the socket and is private to the user.
#pragma once

#include <chrono>
#include <string>

#include "support/result.hpp"

namespace tenquill::platform {

inline constexpr std::chrono::seconds kLaunchLockWait{5};

class LaunchLock {
 public:
  // Takes the lock on `path`, waiting up to `wait` for another launch to finish its
  // start-up. Fails when the file cannot be used (another user's, not a regular file)
  // or the wait runs out; the caller then goes on without the lock.
  static support::Result<LaunchLock> acquire(const std::string& path, std::chrono::milliseconds wait = kLaunchLockWait);

  LaunchLock(LaunchLock&& other) noexcept;
  LaunchLock& operator=(LaunchLock&&) = delete;
  LaunchLock(const LaunchLock&) = delete;
  ~LaunchLock();  // releases the lock; the file stays, so that nobody races its removal

 private:
  explicit LaunchLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// The lock file of a socket path.
std::string launch_lock_path(const std::string& socket_path);

}  // namespace tenquill::platform
