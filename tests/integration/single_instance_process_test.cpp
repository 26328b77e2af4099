// The single-instance guard between real `tenquill-headless` processes on the fixed
// socket path that users get. A running shell is driven over the headless driver; its
// debug log says once per launch it handed over, with the number of arguments only,
// and its main window's activation count shows that the handler brought it forward.
// What a second launch sends is read by the test itself, listening at the fixed path.
// Every launch gets a runtime folder of the test's own for the user's own socket place.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell_process.hpp"

using namespace std::string_literals;
using tenquill::support::Json;
using tenquill::testing::deadline_from_now;
using tenquill::testing::DriverConnection;
using tenquill::testing::DriverListener;
using tenquill::testing::LaunchSpec;
using tenquill::testing::ShellProcess;
using tenquill::testing::UniqueFd;

namespace {

const std::string kBinary = TENQUILL_HEADLESS_BINARY;
const std::string kSocketPath = "/tmp/app_tenquill_desktop_si.sock";
const std::string kHandedOver = "[tenquill debug] single instance: handed a launch to the shell (arguments: ";

bool socket_file_exists(struct stat* info = nullptr) {
  struct stat local {};
  struct stat* target = info != nullptr ? info : &local;
  return ::lstat(kSocketPath.c_str(), target) == 0 && S_ISSOCK(target->st_mode);
}

// A shell that runs as the first instance, past its ready event.
struct RunningShell {
  std::unique_ptr<DriverListener> listener = std::make_unique<DriverListener>();
  std::unique_ptr<ShellProcess> process;
  std::optional<DriverConnection> driver;

  RunningShell() {
    process =
        std::make_unique<ShellProcess>(LaunchSpec{{kBinary}, "", {listener->environment(), "TENQUILL_LOG=debug"}});
    driver = listener->accept(deadline_from_now());
    if (!driver) {
      ADD_FAILURE() << "the shell did not connect to its driver";
      return;
    }
    EXPECT_EQ(command("start"), (Json{{"ok", true}}));
    // The first answered sync shows the loop runs, and the ready event was queued
    // before it started; the second comes after the ready handling.
    EXPECT_EQ(command("sync"), (Json{{"ok", true}}));
    EXPECT_EQ(command("sync"), (Json{{"ok", true}}));
  }

  Json command(const std::string& line) {
    if (!driver) return Json(nullptr);
    auto reply = driver->command(line, deadline_from_now());
    EXPECT_TRUE(reply.has_value()) << "no reply to " << line;
    return reply.value_or(Json(nullptr));
  }

  int activations() {
    EXPECT_EQ(command("sync"), (Json{{"ok", true}}));  // lets queued window operations run
    Json window = command("window main");
    EXPECT_TRUE(window.is_object()) << "no main window: " << window.dump();
    return window.is_object() ? window["activations"].get<int>() : -1;
  }

  // The argument counts of the next `count` hand-overs the shell logs.
  std::vector<int> wait_for_hand_overs(std::size_t count) {
    std::vector<int> counts;
    auto deadline = deadline_from_now();
    while (counts.size() < count) {
      auto line = process->next_stderr_line(deadline);
      if (!line) {
        ADD_FAILURE() << "only " << counts.size() << " of " << count << " hand-overs logged";
        break;
      }
      if (line->rfind(kHandedOver, 0) == 0) counts.push_back(std::stoi(line->substr(kHandedOver.size())));
    }
    return counts;
  }
};

// A folder of the test's own as $XDG_RUNTIME_DIR, which every launch inherits, so that
// the user's own place for the socket is the test's too.
class RuntimeFolder {
 public:
  RuntimeFolder() {
    char pattern[] = "/tmp/tq-si-run-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    path_ = pattern;
  }
  ~RuntimeFolder() {
    std::string command = "rm -rf '" + path_ + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", path_.c_str());
  }
  const std::string& path() const { return path_; }
  std::string own_socket() const { return path_ + "/app_tenquill_desktop/si.sock"; }

 private:
  std::string path_;
};

class SingleInstanceProcess : public ::testing::Test {
 protected:
  // The shared path is the real one, shared by every shell on this machine; the tests
  // hold the shell_process lock, so a leftover is a crashed run's.
  void SetUp() override {
    ::unlink(kSocketPath.c_str());
    saved_runtime_ =
        std::getenv("XDG_RUNTIME_DIR") ? std::optional<std::string>(std::getenv("XDG_RUNTIME_DIR")) : std::nullopt;
    ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
  }
  void TearDown() override {
    ::unlink(kSocketPath.c_str());
    if (saved_runtime_) {
      ::setenv("XDG_RUNTIME_DIR", saved_runtime_->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
  }

  RuntimeFolder runtime_;
  std::optional<std::string> saved_runtime_;
};

TEST_F(SingleInstanceProcess, a_second_launch_hands_over_and_ends_with_status_zero_before_its_loop_runs) {
  RunningShell running;
  ASSERT_TRUE(running.driver);
  struct stat before {};
  ASSERT_TRUE(socket_file_exists(&before));
  EXPECT_EQ(before.st_mode & 07777, 0600u);
  EXPECT_EQ(before.st_uid, ::geteuid());

  // The relay brings the window forward once per launch and once more per link.
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    int activations;
  };
  const std::vector<Case> cases = {
      {"with a link", {kBinary, "tenquill://auth/callback?code=s3cr3t"}, 2},
      {"with no extra arguments", {kBinary}, 1},
  };
  int activations = running.activations();
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    DriverListener second_driver;
    ShellProcess second(LaunchSpec{row.argv, "", {second_driver.environment()}});
    auto connection = second_driver.accept(deadline_from_now());
    ASSERT_TRUE(connection) << "the second launch did not reach its platform";
    EXPECT_EQ(connection->command("start", deadline_from_now()), (Json{{"ok", true}}));
    // Its loop never runs: the sync is never answered, the process just ends.
    EXPECT_TRUE(connection->closes_without_reply("sync", deadline_from_now()));
    EXPECT_EQ(second.wait_exit(deadline_from_now()), 0) << second.stderr_text();

    EXPECT_EQ(running.wait_for_hand_overs(1), std::vector<int>{static_cast<int>(row.argv.size())});
    activations += row.activations;
    EXPECT_EQ(running.activations(), activations);
    // The running shell's log never shows what a launch carried.
    EXPECT_EQ(running.process->stderr_text().find("s3cr3t"), std::string::npos);
  }
  struct stat after {};
  ASSERT_TRUE(socket_file_exists(&after));
  EXPECT_EQ(after.st_ino, before.st_ino);
}

// Listens at the fixed path as a running shell would, and returns the one message a
// launch sends.
class FixedPathListener {
 public:
  FixedPathListener() {
    socket_ = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, kSocketPath.c_str());
    EXPECT_EQ(::bind(socket_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    EXPECT_EQ(::chmod(kSocketPath.c_str(), 0600), 0);
    EXPECT_EQ(::listen(socket_.get(), 8), 0);
  }
  ~FixedPathListener() { ::unlink(kSocketPath.c_str()); }

  std::optional<std::string> next_message() {
    auto deadline = deadline_from_now();
    if (!tenquill::testing::wait_readable(socket_.get(), deadline)) return std::nullopt;
    UniqueFd connection(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    return tenquill::testing::read_to_end(connection.get(), deadline);
  }

 private:
  UniqueFd socket_;
};

TEST_F(SingleInstanceProcess, a_second_launch_sends_its_directory_and_arguments_in_one_message) {
  char pattern[] = "/tmp/tq-si-cwd-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  const std::string not_utf8 = folder + "/caf\xe9";
  ASSERT_EQ(::mkdir(not_utf8.c_str(), 0700), 0);
  struct Case {
    const char* name;
    std::string directory;
    std::vector<std::string> argv;
    std::string expected;
  };
  const std::string link = "tenquill://auth/callback?code=1&state=caf\xc3\xa9";
  const std::vector<Case> cases = {
      {"a link, from a UTF-8 directory", folder, {kBinary, link}, folder + "\0\0"s + kBinary + "\0"s + link},
      {"no extra arguments", folder, {kBinary}, folder + "\0\0"s + kBinary},
      {"an empty argument stays", folder, {kBinary, "", "x"}, folder + "\0\0"s + kBinary + "\0\0x"s},
      {"a directory that is not UTF-8 is sent empty", not_utf8, {kBinary, link}, "\0\0"s + kBinary + "\0"s + link},
  };
  FixedPathListener listener;
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    ShellProcess second(LaunchSpec{row.argv, row.directory, {}});
    auto message = listener.next_message();
    ASSERT_TRUE(message.has_value()) << "no message arrived";
    EXPECT_EQ(*message, row.expected);
    EXPECT_EQ(second.wait_exit(deadline_from_now()), 0) << second.stderr_text();
  }
  ::rmdir(not_utf8.c_str());
  ::rmdir(folder.c_str());
}

TEST_F(SingleInstanceProcess, after_the_running_shell_was_killed_the_next_launch_clears_the_stale_file_and_runs) {
  {
    RunningShell first;
    ASSERT_TRUE(first.driver);
    first.process->kill_hard();
    ASSERT_TRUE(socket_file_exists()) << "a killed shell leaves its socket file";
    // Marked, to tell it from the file the next shell binds (inode numbers are reused).
    const timespec times[2] = {{1, 0}, {1, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, kSocketPath.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }
  RunningShell next;
  ASSERT_TRUE(next.driver);
  EXPECT_TRUE(next.command("window main").is_object()) << "the next launch reached ready";
  struct stat fresh {};
  ASSERT_TRUE(socket_file_exists(&fresh));
  EXPECT_NE(fresh.st_mtim.tv_sec, 1) << "the stale file was replaced";

  int activations = next.activations();
  ShellProcess second(LaunchSpec{{kBinary, "tenquill://after-crash"}, "", {}});
  EXPECT_EQ(second.wait_exit(deadline_from_now()), 0) << second.stderr_text();
  EXPECT_EQ(next.wait_for_hand_overs(1), std::vector<int>{2});
  EXPECT_EQ(next.activations(), activations + 2);  // the launch, and its link
}

TEST_F(SingleInstanceProcess, a_clean_exit_removes_the_socket_file) {
  RunningShell running;
  ASSERT_TRUE(running.driver);
  ASSERT_TRUE(socket_file_exists());
  EXPECT_EQ(running.command("exit 0"), (Json{{"ok", true}}));
  EXPECT_EQ(running.process->wait_exit(deadline_from_now()), 0);
  struct stat info {};
  EXPECT_NE(::lstat(kSocketPath.c_str(), &info), 0);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(SingleInstanceProcess, two_hundred_second_launches_started_at_once_are_all_delivered) {
  RunningShell running;
  ASSERT_TRUE(running.driver);
  int activations = running.activations();
  constexpr int kLaunches = 200;
  std::vector<ShellProcess> launches;
  launches.reserve(kLaunches);
  for (int i = 0; i < kLaunches; ++i) {
    launches.emplace_back(LaunchSpec{{kBinary, "tenquill://launch/" + std::to_string(i)}, "", {}});
  }
  int ended_with_zero = 0;
  for (auto& launch : launches) ended_with_zero += launch.wait_exit(deadline_from_now()) == 0 ? 1 : 0;
  EXPECT_EQ(ended_with_zero, kLaunches);
  EXPECT_EQ(running.wait_for_hand_overs(kLaunches), std::vector<int>(kLaunches, 2));
  EXPECT_EQ(running.activations(), activations + 2 * kLaunches);  // each launch, and its link
}

TEST_F(SingleInstanceProcess, a_launch_by_another_user_is_kept_out_and_its_own_later_launches_reach_it) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to start a launch as another user (nobody) with setpriv";
  RunningShell running;
  ASSERT_TRUE(running.driver);
  int activations = running.activations();

  // The other user's own runtime folder, as their session would have it.
  const std::string other_runtime = runtime_.path() + "/nobody";
  ASSERT_EQ(::mkdir(other_runtime.c_str(), 0700), 0);
  ASSERT_EQ(::chown(other_runtime.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(runtime_.path().c_str(), 0755), 0);
  const std::vector<std::string> as_nobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                              "--"};
  const std::string runtime_variable = "XDG_RUNTIME_DIR=" + other_runtime;
  auto nobody_launch = [&](std::vector<std::string> arguments) {
    std::vector<std::string> argv = as_nobody;
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
  };

  DriverListener other_driver;
  other_driver.allow_everyone();
  ShellProcess other(LaunchSpec{nobody_launch({kBinary, "tenquill://from-nobody"}),
                                "/",
                                {other_driver.environment(), "TENQUILL_LOG=debug", runtime_variable}});
  auto connection = other_driver.accept(deadline_from_now());
  ASSERT_TRUE(connection) << "the other user's launch did not start: " << other.stderr_text();
  EXPECT_EQ(connection->command("start", deadline_from_now()), (Json{{"ok", true}}));
  EXPECT_EQ(connection->command("sync", deadline_from_now()), (Json{{"ok", true}}));
  EXPECT_EQ(connection->command("sync", deadline_from_now()), (Json{{"ok", true}}));
  auto window = connection->command("window main", deadline_from_now());
  EXPECT_TRUE(window && window->is_object()) << "it runs as a shell of its own";

  // It serves that user's later launches at that user's own place.
  ShellProcess later(LaunchSpec{nobody_launch({kBinary, "tenquill://from-nobody-later"}), "/", {runtime_variable}});
  EXPECT_EQ(later.wait_exit(deadline_from_now()), 0) << later.stderr_text();
  std::optional<std::string> line;
  auto deadline = deadline_from_now();
  while ((line = other.next_stderr_line(deadline)) && line->rfind(kHandedOver, 0) != 0) {}
  EXPECT_EQ(line, kHandedOver + "2)") << other.stderr_text();

  EXPECT_EQ(connection->command("exit 0", deadline_from_now()), (Json{{"ok", true}}));
  EXPECT_EQ(other.wait_exit(deadline_from_now()), 0);
  for (const std::string& entry :
       {"[tenquill debug] single instance: passing over /tmp/app_tenquill_desktop_si.sock: the file at "
        "/tmp/app_tenquill_desktop_si.sock is owned by user id 0, not by this user\n"s,
        "[tenquill debug] single instance: listening at " + other_runtime + "/app_tenquill_desktop/si.sock\n"}) {
    EXPECT_NE(other.stderr_text().find(entry), std::string::npos) << other.stderr_text();
  }

  EXPECT_EQ(running.activations(), activations);
  EXPECT_TRUE(socket_file_exists()) << "the running shell's file stays";
}

}  // namespace

TEST_F(SingleInstanceProcess, of_launches_started_together_exactly_one_runs_and_the_others_hand_over) {
  // Without the launch lock two first launches can both remove, bind and listen; the
  // later launches then reach only one of them.
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ::unlink(kSocketPath.c_str());
    const int count = 2 + round % 7;
    std::vector<ShellProcess> launches;
    launches.reserve(count);
    for (int i = 0; i < count; ++i) {
      launches.emplace_back(LaunchSpec{{kBinary, "tenquill://round/" + std::to_string(i)}, "", {"TENQUILL_LOG=debug"}});
    }
    // Every launch but one ends with status 0; the one left is the running instance.
    std::vector<bool> ended(count, false);
    int ended_count = 0;
    auto deadline = deadline_from_now();
    while (ended_count < count - 1 && tenquill::testing::Clock::now() < deadline) {
      for (int i = 0; i < count; ++i) {
        if (ended[i]) continue;
        auto status = launches[i].wait_exit(tenquill::testing::Clock::now() + std::chrono::milliseconds(20));
        if (!status) continue;
        EXPECT_EQ(*status, 0) << launches[i].stderr_text();
        ended[i] = true;
        ++ended_count;
      }
    }
    ASSERT_EQ(ended_count, count - 1);
    int running = 0;
    for (int i = 0; i < count; ++i) {
      if (ended[i]) continue;
      ++running;
      // It received every other launch's link, whole. Waiting for the others read some
      // of its log already, so count in all of it.
      auto hand_overs = [&] {
        std::vector<int> counts;
        const std::string& text = launches[i].stderr_text();
        for (std::size_t at = text.find(kHandedOver); at != std::string::npos; at = text.find(kHandedOver, at + 1)) {
          counts.push_back(std::stoi(text.substr(at + kHandedOver.size())));
        }
        return counts;
      };
      auto until = deadline_from_now();
      while (hand_overs().size() < static_cast<std::size_t>(count - 1) && launches[i].next_stderr_line(until)) {}
      EXPECT_EQ(hand_overs(), std::vector<int>(count - 1, 2)) << launches[i].stderr_text();
      launches[i].kill_hard();
    }
    EXPECT_EQ(running, 1);
  }
}

// Something other than a socket at the shared path. A regular file is a leftover like a
// stale socket: the first shell clears it and serves there. A folder cannot be cleared:
// the first shell serves at the user's own place instead, and a later launch finds it
// there. Either way the later launch hands over.
TEST_F(SingleInstanceProcess, the_socket_path_taken_by_a_file_or_a_folder_still_guards_every_launch) {
  struct Case {
    const char* name;
    bool folder;
  };
  for (const Case& row : {Case{"a regular file", false}, Case{"a folder", true}}) {
    SCOPED_TRACE(row.name);
    if (row.folder) {
      ASSERT_EQ(::mkdir(kSocketPath.c_str(), 0700), 0) << std::strerror(errno);
    } else {
      tenquill::testing::UniqueFd file(::open(kSocketPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
      ASSERT_GE(file.get(), 0) << std::strerror(errno);
    }
    RunningShell running;
    ASSERT_TRUE(running.driver);
    struct stat info {};
    ASSERT_EQ(::lstat(kSocketPath.c_str(), &info), 0);
    EXPECT_EQ(S_ISSOCK(info.st_mode), !row.folder);
    EXPECT_EQ(S_ISDIR(info.st_mode), row.folder);
    const std::string place = row.folder ? runtime_.own_socket() : kSocketPath;
    EXPECT_EQ(::lstat(runtime_.own_socket().c_str(), &info) == 0 && S_ISSOCK(info.st_mode), row.folder);
    auto deadline = deadline_from_now();
    std::optional<std::string> line;
    while ((line = running.process->next_stderr_line(deadline)) &&
           *line != "[tenquill debug] single instance: listening at " + place) {}
    EXPECT_TRUE(line.has_value()) << running.process->stderr_text();

    DriverListener second_driver;
    ShellProcess second(LaunchSpec{{kBinary, "tenquill://auth/callback"}, "", {second_driver.environment()}});
    auto connection = second_driver.accept(deadline_from_now());
    ASSERT_TRUE(connection) << "the second launch did not reach its platform";
    EXPECT_EQ(connection->command("start", deadline_from_now()), (Json{{"ok", true}}));
    EXPECT_TRUE(connection->closes_without_reply("sync", deadline_from_now()));
    EXPECT_EQ(running.wait_for_hand_overs(1), std::vector<int>{2});
    EXPECT_EQ(running.process->stderr_text().find("listening for other launches failed"), std::string::npos);
    EXPECT_EQ(second.wait_exit(deadline_from_now()), 0) << second.stderr_text();
    // The first shell still answers.
    EXPECT_EQ(running.command("sync"), (Json{{"ok", true}}));
    running.process.reset();
    if (row.folder) ::rmdir(kSocketPath.c_str());
    ::unlink(kSocketPath.c_str());
    ::unlink(runtime_.own_socket().c_str());
  }
}
