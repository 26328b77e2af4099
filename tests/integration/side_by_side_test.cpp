// A release shell and a developer shell of the same sources, as real processes in one
// home folder: each keeps its own single-instance socket, web data and window title, so
// both stay up, and a second launch of each goes to its own first instance alone.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "shell_process.hpp"

using tenquill::support::Json;
using tenquill::testing::deadline_from_now;
using tenquill::testing::DriverConnection;
using tenquill::testing::DriverListener;
using tenquill::testing::LaunchSpec;
using tenquill::testing::ShellProcess;

namespace {

const std::string kHandedOver = "[tenquill debug] single instance: handed a launch to the shell";

struct Flavour {
  const char* name;
  std::string binary;
  std::string socket;  // the shared socket path its identifier gives
  std::string title;
};

const Flavour kRelease{"release", TENQUILL_HEADLESS_BINARY, "/tmp/app_tenquill_desktop_si.sock", "tenquill"};
const Flavour kDeveloper{"developer", TENQUILL_HEADLESS_DEV_BINARY, "/tmp/app_tenquill_desktop_dev_si.sock",
                         "tenquill (dev)"};

// A home folder of the test's own, with the XDG folders and the runtime folder in it.
class TemporaryHome {
 public:
  TemporaryHome() {
    char pattern[] = "/tmp/tq-side-by-side-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    path_ = pattern;
    ::mkdir((path_ + "/run").c_str(), 0700);
  }
  ~TemporaryHome() {
    std::string command = "rm -rf '" + path_ + "'";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "could not remove " << path_;
  }
  std::vector<std::string> environment() const {
    return {"HOME=" + path_,
            "XDG_CONFIG_HOME=" + path_ + "/.config",
            "XDG_DATA_HOME=" + path_ + "/.local/share",
            "XDG_CACHE_HOME=" + path_ + "/.cache",
            "XDG_RUNTIME_DIR=" + path_ + "/run",
            "TENQUILL_LOG=debug"};
  }

 private:
  std::string path_;
};

struct Running {
  std::unique_ptr<DriverListener> listener = std::make_unique<DriverListener>();
  std::unique_ptr<ShellProcess> process;
  std::optional<DriverConnection> driver;

  Json command(const std::string& line) {
    auto reply = driver ? driver->command(line, deadline_from_now()) : std::nullopt;
    EXPECT_TRUE(reply.has_value()) << "no reply to " << line;
    return reply.value_or(Json(nullptr));
  }
  // The hand-overs its log shows so far.
  int hand_overs() const {
    int count = 0;
    const std::string& text = process->stderr_text();
    for (auto at = text.find(kHandedOver); at != std::string::npos; at = text.find(kHandedOver, at + 1)) ++count;
    return count;
  }
};

std::unique_ptr<Running> start(const Flavour& flavour, const TemporaryHome& home) {
  auto shell = std::make_unique<Running>();
  auto environment = home.environment();
  environment.push_back(shell->listener->environment());
  shell->process = std::make_unique<ShellProcess>(LaunchSpec{{flavour.binary}, "", environment});
  shell->driver = shell->listener->accept(deadline_from_now());
  if (!shell->driver) {
    ADD_FAILURE() << flavour.name << ": the shell did not connect to its driver";
    return shell;
  }
  EXPECT_EQ(shell->command("start"), (Json{{"ok", true}}));
  EXPECT_EQ(shell->command("ready"), (Json{{"ok", true}}));
  return shell;
}

// Reads the shell's log until it shows `count` hand-overs; false at the deadline.
bool wait_for_hand_overs(Running& shell, int count) {
  auto deadline = deadline_from_now();
  while (shell.hand_overs() < count) {
    if (!shell.process->next_stderr_line(deadline)) return false;
  }
  return true;
}

class SideBySide : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const Flavour* flavour : {&kRelease, &kDeveloper}) ::unlink(flavour->socket.c_str());
  }
  void TearDown() override {
    for (const Flavour* flavour : {&kRelease, &kDeveloper}) ::unlink(flavour->socket.c_str());
  }
  TemporaryHome home_;
};

}  // namespace

TEST_F(SideBySide, a_developer_and_a_release_shell_run_together_and_each_takes_only_its_own_second_launch) {
  auto release = start(kRelease, home_);
  auto developer = start(kDeveloper, home_);
  ASSERT_TRUE(release->driver && developer->driver);

  // Neither handed itself over to the other: both are first instances, on sockets,
  // windows and web data of their own.
  Json release_window = release->command("window main");
  Json developer_window = developer->command("window main");
  ASSERT_TRUE(release_window.is_object() && developer_window.is_object());
  EXPECT_EQ(release_window["title"], kRelease.title);
  EXPECT_EQ(developer_window["title"], kDeveloper.title);
  EXPECT_NE(release_window["dataStore"], developer_window["dataStore"]);
  for (const Flavour* flavour : {&kRelease, &kDeveloper}) {
    struct stat info {};
    EXPECT_TRUE(::lstat(flavour->socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
        << flavour->name << ": no socket at " << flavour->socket;
  }

  struct Case {
    const Flavour& launched;
    Running& own;
    Running& other;
  };
  for (const Case& row : {Case{kRelease, *release, *developer}, Case{kDeveloper, *developer, *release}}) {
    SCOPED_TRACE(row.launched.name);
    const int own_before = row.own.hand_overs();
    const int other_before = row.other.hand_overs();
    ShellProcess second(LaunchSpec{{row.launched.binary, "tenquill://auth/callback"}, "", home_.environment()});
    EXPECT_EQ(second.wait_exit(deadline_from_now()), 0) << second.stderr_text();
    // A launch reaches one socket: once its own shell has it, the other cannot have.
    EXPECT_TRUE(wait_for_hand_overs(row.own, own_before + 1)) << "its own shell did not take the launch";
    EXPECT_EQ(row.other.hand_overs(), other_before) << row.other.process->stderr_text();
  }

  // Both are still up and answer.
  EXPECT_EQ(release->command("sync"), (Json{{"ok", true}}));
  EXPECT_EQ(developer->command("sync"), (Json{{"ok", true}}));
}
