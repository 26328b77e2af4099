// Real shell processes for tests: starts `tenquill-headless` with a chosen command
// line, working directory and environment, reads its standard error line by line,
// drives it through the headless driver socket, and waits for its exit. Every wait
// has an explicit deadline; nothing sleeps.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"

namespace tenquill::testing {

using Clock = std::chrono::steady_clock;
inline constexpr std::chrono::seconds kProcessTimeout{30};
inline Clock::time_point deadline_from_now() { return Clock::now() + kProcessTimeout; }

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  int get() const { return fd_; }
  void reset();

 private:
  int fd_ = -1;
};

// Waits until `fd` can be read (or has ended); false at the deadline.
bool wait_readable(int fd, Clock::time_point deadline);

// Reads until the peer closes; nothing at the deadline.
std::optional<std::string> read_to_end(int fd, Clock::time_point deadline);

struct LaunchSpec {
  std::vector<std::string> argv;         // argv[0] is the program
  std::string working_directory;         // empty: the test's own
  std::vector<std::string> environment;  // KEY=VALUE, on top of the test's without TENQUILL_*, replacing its KEY
};

class ShellProcess {
 public:
  // Starts the process with standard error on a pipe; fails the test when it cannot.
  explicit ShellProcess(const LaunchSpec& spec);
  ~ShellProcess();  // kills and reaps a process that is still there
  ShellProcess(ShellProcess&& other) noexcept;
  ShellProcess(const ShellProcess&) = delete;
  ShellProcess& operator=(const ShellProcess&) = delete;

  pid_t pid() const { return pid_; }

  // The next complete line of standard error, without its newline; nothing at the
  // deadline or when the process closed it.
  std::optional<std::string> next_stderr_line(Clock::time_point deadline);
  // Everything read from standard error so far.
  const std::string& stderr_text() const { return stderr_text_; }

  // Reads standard error to its end, then reaps the process: the exit status, or
  // 128 + the signal that ended it; nothing at the deadline.
  std::optional<int> wait_exit(Clock::time_point deadline);

  // SIGKILL, then reap.
  void kill_hard();

 private:
  pid_t pid_ = -1;
  UniqueFd stderr_;
  std::string buffer_;       // read, not yet returned as lines
  std::string stderr_text_;  // everything read
  bool stderr_ended_ = false;
};

class DriverConnection {
 public:
  explicit DriverConnection(UniqueFd fd) : fd_(std::move(fd)) {}

  // Sends one command line and returns its reply; nothing on timeout or close.
  std::optional<support::Json> command(std::string_view line, Clock::time_point deadline);

  // Sends a line and reports whether the process ended the connection without an
  // answer (true) rather than answering or timing out (false).
  bool closes_without_reply(std::string_view line, Clock::time_point deadline);

 private:
  bool send_line(std::string_view line);
  UniqueFd fd_;
  std::string buffer_;
};

// The listening end of TENQUILL_HEADLESS_DRIVER, in a private folder of its own.
class DriverListener {
 public:
  DriverListener();
  ~DriverListener();
  DriverListener(const DriverListener&) = delete;
  DriverListener& operator=(const DriverListener&) = delete;

  const std::string& path() const { return path_; }
  std::string environment() const { return "TENQUILL_HEADLESS_DRIVER=" + path_; }

  // Lets a shell running as another user connect.
  void allow_everyone();

  std::optional<DriverConnection> accept(Clock::time_point deadline);

 private:
  std::string folder_;
  std::string path_;
  UniqueFd socket_;
};

}  // namespace tenquill::testing
