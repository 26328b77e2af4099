// The headless shell as a real process, driven from outside through its driver socket.
#include <gtest/gtest.h>

#include "shell_process.hpp"

using tenquill::testing::ShellProcess;

namespace {

// Starts the shell and waits until its ready event has been handled.
void start(ShellProcess& shell) {
  ASSERT_TRUE(shell.connect()) << "the shell did not connect to its driver";
  ASSERT_EQ(shell.command("start")["ok"], true);
  ASSERT_EQ(shell.command("ready")["ok"], true);
}

}  // namespace

TEST(ShellProcess, quit_in_the_tray_menu_exits_zero_also_while_the_window_is_hidden) {
  for (bool hide_first : {false, true}) {
    ShellProcess shell(TENQUILL_HEADLESS_BINARY);
    start(shell);
    ASSERT_EQ(shell.command("tray main-tray")["tooltip"], "tenquill");
    if (hide_first) {
      ASSERT_EQ(shell.command("close main")["cancelled"], true);
      ASSERT_EQ(shell.command("window main")["visible"], false);
    }
    shell.command("menu quit");
    EXPECT_EQ(shell.wait_for_exit(), 0) << "hidden first: " << hide_first;
  }
}

TEST(ShellProcess, a_requested_exit_status_is_the_processs_status) {
  ShellProcess shell(TENQUILL_HEADLESS_BINARY);
  start(shell);
  shell.command("exit 17");
  EXPECT_EQ(shell.wait_for_exit(), 17);
}

TEST(ShellProcess, a_refused_main_window_fails_start_up_on_the_ready_event) {
  ShellProcess shell(TENQUILL_HEADLESS_BINARY);
  ASSERT_TRUE(shell.connect());
  ASSERT_EQ(shell.command("refuse-windows no display")["ok"], true);
  ASSERT_EQ(shell.command("start")["ok"], true);
  EXPECT_EQ(shell.wait_for_exit(), 1);
}
