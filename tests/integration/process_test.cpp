// The headless shell as a real process, driven from outside through its driver socket.
#include <gtest/gtest.h>

#include "shell_process.hpp"

using namespace tenquill::testing;

namespace {

struct Running {
  // Members are destroyed in reverse order: the connection closes first, then a process still
  // running is killed, and last the listener removes its socket and folder.
  DriverListener listener;
  std::unique_ptr<ShellProcess> process;
  std::optional<DriverConnection> driver;
};

// Starts the shell; `configure` lines are sent before "start". Waits until its ready
// event was handled unless `wait_ready` is false.
void start(Running& shell, const std::vector<std::string>& configure = {}, bool wait_ready = true) {
  shell.process =
      std::make_unique<ShellProcess>(LaunchSpec{{TENQUILL_HEADLESS_BINARY}, "", {shell.listener.environment()}});
  shell.driver = shell.listener.accept(deadline_from_now());
  ASSERT_TRUE(shell.driver) << "the shell did not connect to its driver";
  for (const auto& line : configure) ASSERT_EQ((*shell.driver->command(line, deadline_from_now()))["ok"], true) << line;
  ASSERT_EQ((*shell.driver->command("start", deadline_from_now()))["ok"], true);
  if (wait_ready) {
    ASSERT_EQ((*shell.driver->command("ready", deadline_from_now()))["ok"], true);
  }
}

}  // namespace

TEST(ShellProcess, quit_in_the_tray_menu_exits_zero_also_while_the_window_is_hidden) {
  for (bool hide_first : {false, true}) {
    Running shell;
    start(shell);
    auto& driver = *shell.driver;
    ASSERT_EQ((*driver.command("tray main-tray", deadline_from_now()))["tooltip"], "tenquill");
    if (hide_first) {
      ASSERT_EQ((*driver.command("close main", deadline_from_now()))["cancelled"], true);
      ASSERT_EQ((*driver.command("window main", deadline_from_now()))["visible"], false);
    }
    // The reply is ignored because quitting may close the connection before an answer arrives; the
    // exit status is the evidence.
    driver.command("menu quit", deadline_from_now());
    EXPECT_EQ(shell.process->wait_exit(deadline_from_now()), 0) << "hidden first: " << hide_first;
  }
}

TEST(ShellProcess, a_requested_exit_status_is_the_processs_status) {
  Running shell;
  start(shell);
  shell.driver->command("exit 17", deadline_from_now());
  EXPECT_EQ(shell.process->wait_exit(deadline_from_now()), 17);
}

TEST(ShellProcess, a_refused_main_window_fails_start_up_on_the_ready_event) {
  Running shell;
  // With the window refused the shell ends during start-up, so waiting for "ready" would fail the
  // helper's assertion instead of reaching the status check.
  start(shell, {"refuse-windows no display"}, /*wait_ready=*/false);
  EXPECT_EQ(shell.process->wait_exit(deadline_from_now()), 1);
  EXPECT_NE(shell.process->stderr_text().find("Failed to setup app: no display"), std::string::npos)
      << shell.process->stderr_text();
}
