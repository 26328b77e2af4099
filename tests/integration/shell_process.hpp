// A shell binary started as a real process and driven through its driver socket.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/json.hpp"

namespace tenquill::testing {

class ShellProcess {
 public:
  // Starts `binary` with `arguments` and the driver socket in a fresh temporary
  // folder; `extra_environment` entries are NAME=VALUE.
  ShellProcess(const std::string& binary, std::vector<std::string> arguments = {},
               std::vector<std::string> extra_environment = {});
  ~ShellProcess();  // kills the process if it still runs
  ShellProcess(const ShellProcess&) = delete;
  ShellProcess& operator=(const ShellProcess&) = delete;

  // Waits for the process to connect to its driver socket. False when it exited or
  // did not connect in time.
  bool connect(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Sends one command line and returns the reply; null JSON when the process is gone.
  support::Json command(const std::string& line, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Waits for the exit status; none on timeout or when killed by a signal.
  std::optional<int> wait_for_exit(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  int pid() const { return pid_; }

 private:
  std::string folder_;
  int listener_ = -1;
  int connection_ = -1;
  int pid_ = -1;
  int pidfd_ = -1;
  std::optional<int> status_;
  std::string buffer_;
};

}  // namespace tenquill::testing
