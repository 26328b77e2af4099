#include "platform/posix/launch_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace tenquill::platform {

std::string launch_lock_path(const std::string& socket_path) { return socket_path + ".lock"; }

support::Result<LaunchLock> LaunchLock::acquire(const std::string& path, std::chrono::milliseconds wait) {
  // No symbolic links, and never another user's file: in a shared folder either could
  // let someone else hold every launch of this user hostage.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    return support::Error::from_errno("cannot open the launch lock " + path + ": " + support::os_error_text(errno),
                                      errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    ::close(fd);
    return support::Error{"the launch lock " + path + " is not this user's own file"};
  }
  auto deadline = std::chrono::steady_clock::now() + wait;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      int error = errno;
      ::close(fd);
      return support::Error::from_errno("cannot take the launch lock: " + support::os_error_text(error), error);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      return support::Error{"another launch held the launch lock for too long"};
    }
    // Another launch is between its connect and its listen, which takes milliseconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return LaunchLock(fd);
}

LaunchLock::LaunchLock(LaunchLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

LaunchLock::~LaunchLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the only descriptor releases the lock
}

}  // namespace tenquill::platform
