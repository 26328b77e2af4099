#include "platform/posix/posix_launcher.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace tenquill::platform {
namespace {

using support::Error;
using support::Result;
using support::Status;

// Owns the spawn attributes and file actions for one start.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawnattr_init(&attributes_);
    posix_spawn_file_actions_init(&actions_);
    // A session of its own: no terminal and no signal of the shell's session reach it.
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // The shell's threads may block signals or ignore SIGPIPE; the program starts clean.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes_, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGHUP);
    posix_spawnattr_setsigdefault(&attributes_, &defaults);
    posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Descriptors the shell forgot to mark close-on-exec (sockets, pipes) stay with it.
    posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
#endif
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  Result<pid_t> spawn(const std::vector<std::string>& argv) {
    if (argv.empty()) return Error{"nothing to start: the command line is empty"};
    std::vector<char*> pointers;
    pointers.reserve(argv.size() + 1);
    for (const auto& argument : argv) pointers.push_back(const_cast<char*>(argument.c_str()));
    pointers.push_back(nullptr);
    pid_t pid = 0;
    int code = posix_spawnp(&pid, pointers[0], &actions_, &attributes_, pointers.data(), environ);
    if (code != 0) return Error::from_errno("failed to start `" + argv[0] + "`: " + std::strerror(code), code);
    return pid;
  }

 private:
  posix_spawnattr_t attributes_;
  posix_spawn_file_actions_t actions_;
};

Result<int> wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      int code = errno;
      return Error::from_errno(std::string("failed to wait for the started program: ") + std::strerror(code), code);
    }
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return status;
}

}  // namespace

Status PosixLauncher::spawn_detached(const std::vector<std::string>& argv) {
  SpawnSetup setup;
  auto pid = setup.spawn(argv);
  if (!pid) return std::move(pid).take_error();
  // The program runs on without the shell, but it is still our child: reap it when it
  // ends so that no zombie stays behind.
  std::thread([child = *pid] { support::drop_result(wait_for(child)); }).detach();
  return {};
}

Result<int> PosixLauncher::spawn_and_wait(const std::vector<std::string>& argv) {
  SpawnSetup setup;
  auto pid = setup.spawn(argv);
  if (!pid) return std::move(pid).take_error();
  return wait_for(*pid);
}

}  // namespace tenquill::platform
