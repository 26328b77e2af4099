// Starts programs on POSIX systems: `posix_spawn` straight into the program (looked up
// on PATH, never through a shell), standard streams on /dev/null, and a session of its
// own so that the program outlives the shell and no terminal signal of the shell
// reaches it. Shared by every desktop backend.
#pragma once

#include <string>
#include <vector>

#include "platform/os_services.hpp"

namespace tenquill::platform {

// Any thread.
class PosixLauncher final : public Launcher {
 public:
  // Errors: "nothing to start: the command line is empty", or
  // "failed to start `{program}`: {system text}" with the errno.
  support::Status spawn_detached(const std::vector<std::string>& argv) override;
  // Returns the exit status; a program ended by a signal answers 128 + the signal.
  support::Result<int> spawn_and_wait(const std::vector<std::string>& argv) override;
};

}  // namespace tenquill::platform
