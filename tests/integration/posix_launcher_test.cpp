// The POSIX launcher with real processes: exit statuses, arguments passed verbatim
// (no shell in between), standard streams on /dev/null, a session of its own, and the
// error text for a program that does not exist.
#include "platform/posix/posix_launcher.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace tenquill::platform {
namespace {

struct WaitCase {
  const char* name;
  std::vector<std::string> argv;
  int status;
};

TEST(PosixLauncher, spawn_and_wait_answers_the_programs_exit_status) {
  const WaitCase cases[] = {
      {"success", {"sh", "-c", "exit 0"}, 0},
      {"failure status", {"sh", "-c", "exit 7"}, 7},
      {"ended by a signal", {"sh", "-c", "kill -TERM $$"}, 128 + 15},
      // Arguments reach the program as they are: two arguments, shell syntax untouched.
      {"arguments verbatim",
       {"sh", "-c", "[ $# -eq 2 ] && [ \"$1\" = '$(false); x' ] && [ \"$2\" = 'a b' ]", "sh", "$(false); x", "a b"},
       0},
      {"standard streams on /dev/null",
       {"sh", "-c",
        "[ \"$(readlink /proc/self/fd/0)\" = /dev/null ] && [ \"$(readlink /proc/self/fd/2)\" = /dev/null ]"},
       0},
      {"a session of its own", {"sh", "-c", "[ \"$(ps -o sid= -p $$ | tr -d ' ')\" = \"$$\" ]"}, 0},
  };
  PosixLauncher launcher;
  for (const WaitCase& row : cases) {
    auto status = launcher.spawn_and_wait(row.argv);
    ASSERT_TRUE(status.ok()) << row.name << ": " << status.error().message;
    EXPECT_EQ(*status, row.status) << row.name;
  }
}

TEST(PosixLauncher, a_missing_program_fails_with_the_system_reason) {
  PosixLauncher launcher;
  auto status = launcher.spawn_and_wait({"tenquill-no-such-program"});
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message, "failed to start `tenquill-no-such-program`: No such file or directory");
  EXPECT_EQ(status.error().os_error, ENOENT);
  auto detached = launcher.spawn_detached({"tenquill-no-such-program"});
  ASSERT_FALSE(detached.ok());
  EXPECT_EQ(detached.error().message, "failed to start `tenquill-no-such-program`: No such file or directory");
  auto empty = launcher.spawn_and_wait({});
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().message, "nothing to start: the command line is empty");
}

TEST(PosixLauncher, a_detached_program_runs_in_its_own_session_and_is_reaped) {
  auto folder = std::filesystem::temp_directory_path() / ("tenquill-launcher-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  auto marker = folder / "session";
  PosixLauncher launcher;
  // The program writes its process id and its session id, then ends.
  ASSERT_TRUE(launcher
                  .spawn_detached({"sh", "-c",
                                   "echo \"$$ $(ps -o sid= -p $$ | tr -d ' ')\" > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"",
                                   "sh", marker.string()})
                  .ok());
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!std::filesystem::exists(marker) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // polling the file the child writes
  }
  ASSERT_TRUE(std::filesystem::exists(marker)) << "the detached program did not run";
  pid_t pid = 0;
  pid_t session = 0;
  std::ifstream(marker) >> pid >> session;
  EXPECT_EQ(pid, session);
  EXPECT_NE(session, getsid(0));
  // Reaped by the launcher: once it ended, no zombie of it is left.
  std::string state;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/stat");
    if (!status) break;
    std::string skip;
    status >> skip >> skip >> state;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid))) << "the program is left as state " << state;
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tenquill::platform
