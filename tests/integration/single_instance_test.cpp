// The single-instance guard in one process, on real sockets at a path of the test's
// own: what the second-launch handler receives, the order and completeness of many
// launches, left-out arguments and the activation token, stale files, the shared path
// and this user's own place, set-up failures, the exit hook, and peers of another user
// (as root only, with a forked peer that drops to `nobody`).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bridge/app.hpp"
#include "config/app_config.hpp"
#include "platform/headless/headless_platform.hpp"
#include "platform/posix/instance_socket.hpp"
#include "services/single_instance/launch_message.hpp"
#include "services/single_instance/single_instance_service.hpp"
#include "support/process_info.hpp"
#include "support/worker_pool.hpp"

using namespace std::chrono_literals;
using namespace std::string_literals;
using tenquill::platform::hand_over_launch;
using tenquill::platform::HandOver;
using tenquill::services::build_launch_message;
using tenquill::services::LaunchMessage;
using tenquill::services::SingleInstanceService;
using Guard = tenquill::services::SingleInstanceService::Guard;

namespace {

// Upper bound for the condition waits, not a delay: each wait returns as soon as its condition
// holds, so a passing test does not spend this time.
constexpr auto kTimeout = 20s;
// The expected log texts further down spell this number out as 65534, so a change here must be
// made there too.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
const std::string kProgram = "/usr/bin/tenquill";

// A guard that hands over where it should have listened would end the test process
// with status 0, which would pass for success.
void unexpected_end() { ADD_FAILURE() << "the guard handed this launch over and ended the process"; }

// A private folder under /tmp for the test's socket; removed with what it holds.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the chosen name over the six X's, so this has to be a writable array and not
    // a pointer to a literal. The folder is created with mode 0700, which is why the test with a
    // foreign client has to open it up first.
    char pattern[] = "/tmp/tq-si-XXXXXX";
    char* made = ::mkdtemp(pattern);
    if (made == nullptr) std::abort();
    path_ = made;
  }
  ~TempDir() {
    std::string command = "rm -rf '" + path_ + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Everything written to standard error while it lives, including from other threads.
class StderrCapture {
 public:
  // Redirects descriptor 2 itself, not the stdio stream, so output from threads and from direct
  // writes is caught as well. The flush comes first so that text buffered earlier still goes to
  // the old destination. The redirection holds for the whole process.
  StderrCapture() {
    std::fflush(stderr);
    file_ = std::tmpfile();
    saved_ = ::dup(2);
    ::dup2(::fileno(file_), 2);
  }
  ~StderrCapture() { restore(); }
  // Reading ends the capture: standard error is put back first, so whatever is written after this
  // call is not in the result. A second call rewinds and returns the same text again.
  std::string text() {
    restore();
    std::rewind(file_);
    std::string out;
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file_)) > 0;) out.append(chunk, got);
    return out;
  }

 private:
  void restore() {
    // A negative saved_ means standard error is already back in place, which lets the destructor
    // run after text() without touching descriptor 2 again.
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }
  std::FILE* file_ = nullptr;
  int saved_ = -1;
};

// Keeps every message the handler receives, and how many handlers ran at once.
class Recorder {
 public:
  // The returned function keeps a bare pointer to this Recorder, so the Recorder must outlive the
  // service that holds the function. The tests get this by declaring the guard later than its
  // recorder, or by having the recorder in the fixture.
  SingleInstanceService::SecondLaunchHandler handler() {
    return [this](tenquill::bridge::App&, std::vector<std::string> arguments, std::string working_directory) {
      // Counted before the lock is taken, so that a second handler still blocked on the mutex
      // shows up too. If one call is inside and another enters, the second sees 2 and max_running_
      // records it.
      int running = ++running_;
      std::unique_lock lock(mutex_);
      max_running_ = std::max(max_running_, running);
      on_main_thread_ = on_main_thread_ || std::this_thread::get_id() == main_thread_;
      // Only a call that finds no stored message is held, so later calls pass straight through.
      // The wait gives up the mutex, without which release_first could never get in, and it ends
      // after kTimeout so that a failed test does not hang.
      if (hold_first_ && messages_.empty()) {
        held_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, kTimeout, [this] { return !hold_first_; });
      }
      // Stored after the hold, not before it: a held launch is invisible to wait_for until
      // release_first has been called.
      messages_.push_back(LaunchMessage{std::move(arguments), std::move(working_directory)});
      --running_;
      changed_.notify_all();
    };
  }

  // The first call waits in the handler until `release_first`.
  void hold_first() {
    std::lock_guard lock(mutex_);
    hold_first_ = true;
  }
  // Returns false on timeout. Once it returns true, the handler is known to be inside its first
  // call, and it stays there until release_first or the time limit.
  bool wait_until_held() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kTimeout, [this] { return held_; });
  }
  void release_first() {
    std::lock_guard lock(mutex_);
    hold_first_ = false;
    changed_.notify_all();
  }

  // The messages once there are `count` of them; fails the test on timeout.
  std::vector<LaunchMessage> wait_for(std::size_t count) {
    // The result is a copy made under the lock, so the caller can compare it while the handler
    // goes on adding. It holds everything received so far, which may be more than `count`;
    // comparing the whole list therefore also catches surplus launches.
    std::unique_lock lock(mutex_);
    bool arrived = changed_.wait_for(lock, kTimeout, [&] { return messages_.size() >= count; });
    EXPECT_TRUE(arrived) << "only " << messages_.size() << " of " << count << " launches arrived";
    return messages_;
  }

  int max_running() {
    std::lock_guard lock(mutex_);
    return max_running_;
  }
  bool called_on_main_thread() {
    std::lock_guard lock(mutex_);
    return on_main_thread_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<LaunchMessage> messages_;
  // Atomic because the handler raises it before it holds the mutex.
  std::atomic<int> running_{0};
  int max_running_ = 0;
  bool hold_first_ = false;
  bool held_ = false;
  bool on_main_thread_ = false;
  // Taken when the Recorder is constructed, so it must be constructed on the thread that runs the
  // test.
  const std::thread::id main_thread_ = std::this_thread::get_id();
};

}  // namespace

namespace tenquill::services {
// Readable failure output; long arguments are shortened.
void PrintTo(const LaunchMessage& message, std::ostream* out) {
  *out << "{directory \"" << message.working_directory << "\", arguments [";
  // Arguments are cut by bytes: one of up to 80 is printed whole, a longer one as its first 80
  // followed by dots. One test sends an argument of more than a million bytes, which would
  // otherwise bury the failure report.
  for (const auto& argument : message.arguments) {
    *out << " \"" << (argument.size() > 80 ? argument.substr(0, 80) + "..." : argument) << "\"";
  }
  *out << " ]}";
}
}  // namespace tenquill::services

namespace {

// Sends raw bytes as a later launch would, without any checks of its own.
void send_raw(const std::string& path, const std::string& bytes) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // An ASSERT in this helper returns from the helper only. The calling test carries on with the
  // failure recorded.
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must fit sun_path with its terminating zero, 108 bytes on Linux. The fixture's path,
  // such as /tmp/tq-si-XXXXXX/instance.sock, takes 31 characters.
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  // MSG_NOSIGNAL turns a closed peer into an error return; the SIGPIPE sent otherwise would end
  // the whole test process. One call is expected to take all the bytes, so this helper is for
  // short messages.
  ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

void hand_over(const std::string& path, const LaunchMessage& message) {
  auto handed = hand_over_launch(path, build_launch_message(message.working_directory, message.arguments));
  ASSERT_TRUE(handed.ok()) << handed.error().message;
  // ok() alone is not enough, because finding no running instance is a successful result as well.
  EXPECT_EQ(*handed, HandOver::delivered);
}

class SingleInstanceGuard : public ::testing::Test {
 protected:
  // init also returns success when guarding could not be set up, so a test must check guard()
  // itself before it relies on the socket. The end callback replaces ending the process and turns
  // an unexpected hand-over into a test failure.
  std::unique_ptr<SingleInstanceService> start_guard(const std::string& path) {
    auto guard = SingleInstanceService::for_testing(recorder_.handler(), path, unexpected_end);
    EXPECT_TRUE(guard->init(app_).ok());
    return guard;
  }

  std::string socket_path() const { return dir_.path() + "/instance.sock"; }

  // Members are destroyed in reverse order, so the folder goes last, after everything that might
  // still use it. A guard held in a test's local variable is gone before any of these members.
  TempDir dir_;
  tenquill::platform::headless::HeadlessPlatform platform_;
  tenquill::config::AppConfig config_ = tenquill::config::build_app_config().value();
  tenquill::support::WorkerPool workers_{2};
  // Has to follow platform_, config_ and workers_, which its constructor receives and which must
  // therefore be constructed already.
  tenquill::bridge::App app_{platform_, config_, workers_};
  Recorder recorder_;
};

TEST_F(SingleInstanceGuard, later_launches_reach_the_handler_off_the_main_thread_with_arguments_and_directory) {
  // A permissive umask must not widen the socket file.
  mode_t previous = ::umask(0);
  // With a umask of 0 a new file keeps every permission bit it was requested with, so the 0600
  // below has to come from the guard. The umask belongs to the whole process and is put back at
  // once.
  auto guard = start_guard(socket_path());
  ::umask(previous);
  ASSERT_EQ(guard->guard(), Guard::running_instance);

  struct stat info {};
  // lstat looks at the path itself, so a symbolic link leading to a socket would not pass as one.
  ASSERT_EQ(::lstat(socket_path().c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  // The mask drops the file type but keeps the set-id and sticky bits along with the permissions,
  // so none of those may be set either.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(info.st_uid, ::geteuid());

  // The rows cover what an encoding loses easily: an empty argument between two others, an empty
  // directory, and non-ASCII text. The last argument is 1048576 letters plus the two bytes of one
  // accented letter.
  const std::vector<LaunchMessage> sent = {
      {{kProgram, "tenquill://auth/callback?code=s3cr3t&state=1"}, "/home/ada/Documents"},
      {{kProgram}, "/"},
      {{kProgram, "", "tenquill://x"}, ""},
      // Larger than one read and than the socket's buffer: it must arrive whole.
      {{kProgram, std::string(1 << 20, 'a') + "\xc3\xa9"}, "/home/ada/caf\xc3\xa9"},
  };
  for (const auto& message : sent) hand_over(socket_path(), message);
  EXPECT_EQ(recorder_.wait_for(sent.size()), sent);
  EXPECT_FALSE(recorder_.called_on_main_thread());
}

TEST_F(SingleInstanceGuard, a_later_launch_hands_over_its_own_arguments_and_directory_and_ends) {
  auto running = start_guard(socket_path());
  ASSERT_EQ(running->guard(), Guard::running_instance);
  const std::string not_utf8 = dir_.path() + "/caf\xe9";
  ASSERT_EQ(::mkdir(not_utf8.c_str(), 0700), 0);
  struct Case {
    const char* name;
    std::string directory;
    std::string sent_directory;
  };
  const std::vector<Case> cases = {
      {"a UTF-8 working directory", dir_.path(), dir_.path()},
      {"a working directory that is not UTF-8 is sent empty", not_utf8, ""},
  };
  char previous[4096];
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  std::size_t delivered = 0;
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(::chdir(row.directory.c_str()), 0);
    int ended = 0;
    auto later = SingleInstanceService::for_testing(
        [](tenquill::bridge::App&, std::vector<std::string>, std::string) { ADD_FAILURE() << "called"; }, socket_path(),
        [&ended] { ++ended; });
    ASSERT_TRUE(later->init(app_).ok());
    ASSERT_EQ(::chdir(previous), 0);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(later->guard(), Guard::handed_over);
    auto received = recorder_.wait_for(++delivered);
    ASSERT_EQ(received.size(), delivered);
    EXPECT_EQ(received.back(), (LaunchMessage{tenquill::support::process_arguments(), row.sent_directory}));
  }
}

TEST_F(SingleInstanceGuard, launches_are_served_one_at_a_time_in_order_of_acceptance_while_the_handler_runs) {
  auto guard = start_guard(socket_path());
  ASSERT_EQ(guard->guard(), Guard::running_instance);
  // Must be set before the first launch is sent, or the handler could finish that launch without
  // ever being held.
  recorder_.hold_first();

  std::vector<LaunchMessage> sent;
  for (int i = 0; i < 200; ++i) {
    sent.push_back({{kProgram, "tenquill://launch/" + std::to_string(i) + "?" + std::string(1000, 'p')},
                    "/srv/projects/" + std::to_string(i)});
  }
  hand_over(socket_path(), sent[0]);
  // Without this wait the remaining 199 launches might be sent before the handler is busy, and the
  // test would not show that they queue up behind it.
  ASSERT_TRUE(recorder_.wait_until_held());
  // The handler is still busy with the first launch: the others wait in the queue,
  // and every sender is done as soon as its bytes are written.
  for (std::size_t i = 1; i < sent.size(); ++i) hand_over(socket_path(), sent[i]);
  recorder_.release_first();

  // Comparing the complete lists checks number, content and order in one step.
  EXPECT_EQ(recorder_.wait_for(sent.size()), sent);
  EXPECT_EQ(recorder_.max_running(), 1);
}

TEST_F(SingleInstanceGuard, concurrent_launches_all_arrive_whole_and_each_sender_keeps_its_order) {
  auto guard = start_guard(socket_path());
  ASSERT_EQ(guard->guard(), Guard::running_instance);
  constexpr int kSenders = 8;
  constexpr int kEach = 25;
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    // The sender number is captured by value because the loop goes on changing s while the threads
    // run.
    senders.emplace_back([this, s] {
      for (int i = 0; i < kEach; ++i) {
        hand_over(socket_path(), {{kProgram, "tenquill://s/" + std::to_string(s) + "/" + std::to_string(i)},
                                  "/sender/" + std::to_string(s)});
      }
    });
  }
  for (auto& sender : senders) sender.join();

  auto received = recorder_.wait_for(kSenders * kEach);
  ASSERT_EQ(received.size(), static_cast<std::size_t>(kSenders * kEach));
  // next[s] is the number expected next from sender s. Senders may interleave freely: 3/0, 5/0,
  // 3/1 passes, while 3/1 ahead of 3/0 fails because next[3] is still 0. With the total checked
  // above, this also rules out a gap or a duplicate.
  std::vector<int> next(kSenders, 0);
  for (const auto& message : received) {
    ASSERT_EQ(message.arguments.size(), 2u);
    int s = 0;
    int i = 0;
    ASSERT_EQ(std::sscanf(message.arguments[1].c_str(), "tenquill://s/%d/%d", &s, &i), 2) << message.arguments[1];
    ASSERT_TRUE(s >= 0 && s < kSenders);
    EXPECT_EQ(message.working_directory, "/sender/" + std::to_string(s));
    EXPECT_EQ(i, next[s]) << "sender " << s << " out of order";
    next[s] = i + 1;
  }
  EXPECT_EQ(recorder_.max_running(), 1);
}

TEST_F(SingleInstanceGuard, a_bad_argument_is_left_out_alone_and_logged_without_its_text) {
  auto guard = start_guard(socket_path());
  ASSERT_EQ(guard->guard(), Guard::running_instance);
  StderrCapture log;
  // Not UTF-8, and a control character: each is left out, and the link beside it comes
  // through, as does a launch with no separator at all.
  send_raw(socket_path(),
           "/tmp\0\0/usr/bin/tenquill\0tenquill://auth?code=s3cr3t\xff\0tenquill://kept\0"
           "tenquill://auth?code=s3cr3t\n"s);
  send_raw(socket_path(), "no separator");
  hand_over(socket_path(), {{kProgram, "tenquill://after"}, "/tmp"});

  // Served in order: once the last one is in, the others have been handled.
  auto received = recorder_.wait_for(3);
  EXPECT_EQ(received,
            (std::vector<LaunchMessage>{
                {{kProgram, "tenquill://kept"}, "/tmp"}, {{""}, ""}, {{kProgram, "tenquill://after"}, "/tmp"}}));
  std::string text = log.text();
  for (int position : {1, 3}) {
    EXPECT_NE(text.find("[tenquill debug] single instance: left out argument " + std::to_string(position) +
                        " of 4 of a launch: it is not UTF-8 text without control characters\n"),
              std::string::npos)
        << text;
  }
  EXPECT_EQ(text.find("s3cr3t"), std::string::npos) << text;
}

TEST_F(SingleInstanceGuard, the_activation_token_comes_only_from_its_field_of_the_message) {
  auto guard = start_guard(socket_path());
  ASSERT_EQ(guard->guard(), Guard::running_instance);
  struct Case {
    const char* name;
    std::string bytes;
    LaunchMessage handed;
    std::vector<std::string> tokens;  // all accepted so far
  };
  const std::string field =
      "\x1E"
      "activation-token=";
  const std::vector<Case> cases = {
      {"the field",
       build_launch_message("/home/ada", {kProgram, "tenquill://x"}, "weston-7_TIME42"),
       {{kProgram, "tenquill://x"}, "/home/ada"},
       {"weston-7_TIME42"}},
      // Any argument could carry this, so it is an argument: left out, and no token.
      {"an argument shaped as an earlier build's token",
       "/home/ada\0\0"s + kProgram + "\0tenquill://y\0"s + field + "forged",
       {{kProgram, "tenquill://y"}, "/home/ada"},
       {"weston-7_TIME42"}},
      {"an argument shaped as the field",
       "/home/ada\0\0"s + kProgram + "\0"s + field + "forged\x1F/x",
       {{kProgram}, "/home/ada"},
       {"weston-7_TIME42"}},
      {"no token", build_launch_message("/", {kProgram}), {{kProgram}, "/"}, {"weston-7_TIME42"}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    send_raw(socket_path(), cases[i].bytes);
    auto received = recorder_.wait_for(i + 1);
    ASSERT_EQ(received.size(), i + 1);
    EXPECT_EQ(received.back(), cases[i].handed);
    EXPECT_EQ(platform_.accepted_activation_tokens(), cases[i].tokens);
  }
}

TEST_F(SingleInstanceGuard, a_stale_socket_file_is_cleared_and_this_process_becomes_the_running_instance) {
  struct Stale {
    const char* name;
    bool socket;
  };
  for (const Stale& stale : {Stale{"a socket nobody listens on", true}, Stale{"a plain file", false}}) {
    SCOPED_TRACE(stale.name);
    std::string path = dir_.path() + "/stale-" + (stale.socket ? "socket" : "file");
    if (stale.socket) {
      // Binding creates the file, and closing the descriptor does not remove it. As listen is
      // never called, a connection to it is refused.
      int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strcpy(address.sun_path, path.c_str());
      ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      ::close(fd);  // the file stays, as after a crash
    } else {
      std::ofstream(path) << "left over";
    }
    // A recorder for each row, so that wait_for(1) counts this row's launch alone. It is declared
    // before the guard and thus outlives it.
    Recorder recorder;
    auto guard = SingleInstanceService::for_testing(recorder.handler(), path, unexpected_end);
    ASSERT_TRUE(guard->init(app_).ok());
    ASSERT_EQ(guard->guard(), Guard::running_instance);
    hand_over(path, {{kProgram, "tenquill://fresh"}, "/"});
    EXPECT_EQ(recorder.wait_for(1), (std::vector<LaunchMessage>{{{kProgram, "tenquill://fresh"}, "/"}}));
  }
}

TEST_F(SingleInstanceGuard, a_symbolic_link_at_the_path_is_not_followed_to_another_programs_socket) {
  // Another program of this user listens elsewhere; the fixed path points to it.
  const std::string other = dir_.path() + "/other.sock";
  // Non-blocking, so that the accept at the end of the test returns at once when nobody has
  // connected.
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, other.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  ASSERT_EQ(::listen(listener, 4), 0);
  const std::string message = build_launch_message("/", {kProgram, "tenquill://secret/code"});

  if (::geteuid() == 0) {
    // A link of another user's, which this user may not remove from the sticky folder.
    ASSERT_EQ(::symlink(other.c_str(), socket_path().c_str()), 0);
    // lchown changes the owner of the link itself, where chown would follow it to the socket
    // behind it. Giving a file to another user takes root, hence the branch.
    ASSERT_EQ(::lchown(socket_path().c_str(), kNobody, kNogroup), 0);
    auto handed = hand_over_launch(socket_path(), message);
    ASSERT_FALSE(handed.ok());
    EXPECT_EQ(handed.error().message, "the file at " + socket_path() + " is owned by user id 65534, not by this user");
    ASSERT_EQ(::unlink(socket_path().c_str()), 0);
  }
  // A link of this user's has nobody listening behind it: the guard clears it.
  ASSERT_EQ(::symlink(other.c_str(), socket_path().c_str()), 0);
  // For a link of this user's own the result is a success meaning that nobody is running, not an
  // error, so a guard goes on to listen at the path.
  auto handed = hand_over_launch(socket_path(), message);
  ASSERT_TRUE(handed.ok()) << handed.error().message;
  EXPECT_EQ(*handed, HandOver::no_running_instance);
  auto guard = start_guard(socket_path());
  EXPECT_EQ(guard->guard(), Guard::running_instance);

  // This one check covers the hand-over attempts and the guard's set-up above: a connection made
  // by any of them would still be waiting in the listener's queue. EAGAIN below tells an empty
  // queue from a broken listener.
  EXPECT_LT(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC), 0) << "the other program got a connection";
  EXPECT_EQ(errno, EAGAIN);
  ::close(listener);
}

TEST_F(SingleInstanceGuard, a_later_launch_finds_the_running_instance_at_the_shared_path_or_at_its_own_place) {
  struct Case {
    const char* name;
    std::function<void(const std::string& shared)> before;  // what the shared path holds at the start
    bool first_has_own_place;                               // false: a shell of an earlier build
    bool first_at_own_place;
    std::function<void(const std::string& shared)> after_first_started{};
  };
  auto folder_there = [](const std::string& shared) { ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0); };
  const std::vector<Case> cases = {
      {"nothing: the shared path", [](const std::string&) {}, true, false},
      {"this user's folder: the own place", folder_there, true, true},
      {"the shared path freed after the first started at its own place", folder_there, true, true,
       [](const std::string& shared) { ASSERT_EQ(::rmdir(shared.c_str()), 0); }},
      {"a shell of an earlier build, which knows only the shared path", [](const std::string&) {}, false, false},
  };
  int round = 0;
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const std::string shared = dir_.path() + "/shared-" + std::to_string(round) + ".sock";
    const std::string own = dir_.path() + "/own-" + std::to_string(round++);
    row.before(shared);
    Recorder recorder;
    auto first = SingleInstanceService::for_testing(recorder.handler(), shared, unexpected_end,
                                                    row.first_has_own_place ? std::optional(own) : std::nullopt);
    ASSERT_TRUE(first->init(app_).ok());
    ASSERT_EQ(first->guard(), Guard::running_instance);
    EXPECT_EQ(first->socket_path(), row.first_at_own_place ? own + "/si.sock" : shared);
    if (row.first_has_own_place) {
      struct stat folder {};
      ASSERT_EQ(::lstat(own.c_str(), &folder), 0);
      EXPECT_TRUE(S_ISDIR(folder.st_mode));
      EXPECT_EQ(folder.st_mode & 07777, 0700u);
    }
    if (row.after_first_started) row.after_first_started(shared);

    int ended = 0;
    auto later = SingleInstanceService::for_testing(
        [](tenquill::bridge::App&, std::vector<std::string>, std::string) { ADD_FAILURE() << "called"; }, shared,
        [&ended] { ++ended; }, own);
    ASSERT_TRUE(later->init(app_).ok());
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(later->guard(), Guard::handed_over);
    EXPECT_EQ(later->socket_path(), first->socket_path());
    auto received = recorder.wait_for(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].arguments, tenquill::support::process_arguments());
  }
}

TEST_F(SingleInstanceGuard, the_own_folder_is_claimed_only_where_nobody_else_can_reach_into_it) {
  using tenquill::platform::claim_own_socket_folder;
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* name;
    bool needs_root;
    std::function<void(const std::string& parent, const std::string& folder)> arrange;
    std::string error;  // empty: claimed; "{folder}" and "{parent}" stand for the paths
  };
  const std::vector<Case> cases = {
      {"a new folder", false, [](const std::string&, const std::string&) {}, ""},
      {"this user's folder, open to all, is narrowed", false,
       [](const std::string&, const std::string& folder) {
         ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
         ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
       },
       ""},
      {"a sticky parent open to all, like /tmp", false,
       [](const std::string& parent, const std::string&) { ASSERT_EQ(::chmod(parent.c_str(), 01777), 0); }, ""},
      {"a link to this user's folder", false,
       [this](const std::string&, const std::string& folder) {
         ASSERT_EQ(::symlink(dir_.path().c_str(), folder.c_str()), 0);
       },
       "{folder} is not a folder"},
      {"a file", false, [](const std::string&, const std::string& folder) { std::ofstream(folder) << "not a folder"; },
       "{folder} is not a folder"},
      {"a parent open to all that is not sticky", false,
       [](const std::string& parent, const std::string&) { ASSERT_EQ(::chmod(parent.c_str(), 0777), 0); },
       "{parent} is open to other users"},
      {"a folder of another user's", true,
       [](const std::string&, const std::string& folder) {
         ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
         ASSERT_EQ(::chown(folder.c_str(), kNobody, kNogroup), 0);
       },
       "{folder} belongs to user id 65534, not to this user"},
      {"a parent of another user's", true,
       [](const std::string& parent, const std::string&) { ASSERT_EQ(::chown(parent.c_str(), kNobody, kNogroup), 0); },
       "{parent} belongs to user id 65534, not to this user"},
  };
  int round = 0;
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    if (row.needs_root && !root) continue;  // another user's file needs root to make
    const std::string parent = dir_.path() + "/parent-" + std::to_string(round++);
    const std::string folder = parent + "/app";
    ASSERT_EQ(::mkdir(parent.c_str(), 0700), 0);
    row.arrange(parent, folder);
    auto claimed = claim_own_socket_folder(folder);
    if (row.error.empty()) {
      ASSERT_TRUE(claimed.ok()) << claimed.error().message;
      EXPECT_EQ(*claimed, folder + "/si.sock");
      struct stat info {};
      ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
      EXPECT_TRUE(S_ISDIR(info.st_mode));
      EXPECT_EQ(info.st_mode & 07777, 0700u);
      EXPECT_EQ(info.st_uid, ::geteuid());
    } else {
      std::string expected = row.error;
      for (auto [mark, value] : {std::pair<std::string, std::string>{"{folder}", folder}, {"{parent}", parent}}) {
        if (auto at = expected.find(mark); at != std::string::npos) expected.replace(at, mark.size(), value);
      }
      ASSERT_FALSE(claimed.ok());
      EXPECT_EQ(claimed.error().message, expected);
    }
  }
}

TEST(LaunchRead, a_peer_that_trickles_or_sends_too_much_is_given_up_on) {
  using tenquill::platform::kMaxLaunchMessage;
  using tenquill::platform::read_launch;
  struct Case {
    const char* name;
    std::function<void(int)> peer;  // writes to its end, then closes it
    std::chrono::milliseconds deadline;
    std::string error;
  };
  const Case cases[] = {
      {"a byte every 20 ms, for longer than the deadline",
       [](int fd) {
         for (int i = 0; i < 100 && ::send(fd, "x", 1, MSG_NOSIGNAL) == 1; ++i) std::this_thread::sleep_for(20ms);
       },
       300ms, "the launch message did not arrive in time"},
      {"one byte more than a launch message may have",
       [](int fd) {
         std::string bytes(kMaxLaunchMessage + 1, 'x');
         for (std::size_t sent = 0; sent < bytes.size();) {
           ssize_t wrote = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
           if (wrote <= 0) return;
           sent += static_cast<std::size_t>(wrote);
         }
       },
       // Long enough for the bytes to arrive on a loaded machine under a sanitizer.
       10s, "the launch message is larger than " + std::to_string(kMaxLaunchMessage) + " bytes"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    std::thread peer([&row, fd = pair[1]] {
      row.peer(fd);
      ::close(fd);
    });
    auto read = read_launch(pair[0], row.deadline);
    ::close(pair[0]);  // a peer still writing gets EPIPE
    peer.join();
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().message, row.error);
  }
}

TEST_F(SingleInstanceGuard, set_up_failures_leave_the_shell_unguarded_and_discard_the_handler) {
  struct Case {
    const char* name;
    std::string path;
    std::string log_line;
    std::optional<std::string> own_folder{};
  };
  const std::string too_long = "/tmp/" + std::string(200, 'x') + ".sock";
  const std::string missing = dir_.path() + "/missing/instance.sock";
  const std::string no_own = dir_.path() + "/missing/own";
  const std::vector<Case> cases = {
      {"a path too long for a socket address", too_long,
       "[tenquill debug] single instance: notifying the running instance failed, launching normally: the socket "
       "path is too long: " +
           too_long + "\n"},
      {"a folder that does not exist", missing,
       "[tenquill error] single instance: listening for other launches failed, launching normally: cannot bind " +
           missing + ": No such file or directory\n"},
      {"no own place either", missing,
       "[tenquill debug] single instance: passing over " + no_own + ": cannot inspect " + dir_.path() +
           "/missing: No such file or directory\n",
       no_own},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> handler_alive = token;
    auto guard = SingleInstanceService::for_testing(
        [token](tenquill::bridge::App&, std::vector<std::string>, std::string) { ADD_FAILURE() << "called"; }, row.path,
        unexpected_end, row.own_folder);
    token.reset();
    StderrCapture log;
    ASSERT_TRUE(guard->init(app_).ok());
    std::string text = log.text();
    EXPECT_EQ(guard->guard(), Guard::unguarded);
    EXPECT_TRUE(handler_alive.expired());
    EXPECT_NE(text.find(row.log_line), std::string::npos) << text;
  }
}

TEST_F(SingleInstanceGuard, the_exit_hook_removes_the_socket_file_and_stops_serving) {
  auto guard = start_guard(socket_path());
  ASSERT_EQ(guard->guard(), Guard::running_instance);
  guard->on_exit(app_);
  struct stat info {};
  EXPECT_NE(::lstat(socket_path().c_str(), &info), 0);
  auto handed = hand_over_launch(socket_path(), build_launch_message("/", {kProgram}));
  ASSERT_TRUE(handed.ok()) << handed.error().message;
  EXPECT_EQ(*handed, HandOver::no_running_instance);
}

TEST_F(SingleInstanceGuard, launches_still_queued_at_exit_are_not_handed_to_the_shell) {
  auto guard = start_guard(socket_path());
  ASSERT_EQ(guard->guard(), Guard::running_instance);
  recorder_.hold_first();
  hand_over(socket_path(), {{kProgram, "tenquill://before-exit"}, "/"});
  ASSERT_TRUE(recorder_.wait_until_held());
  hand_over(socket_path(), {{kProgram, "tenquill://queued"}, "/"});
  // Called while the handler is still held. If on_exit waited for the handler, it would be stuck
  // until the 20 s limit, since the release comes after it.
  guard->on_exit(app_);
  recorder_.release_first();
  guard.reset();  // waits for the handler in progress; none may start afterwards
  // The whole list is compared, so the queued launch would show up here as a surplus entry.
  EXPECT_EQ(recorder_.wait_for(1), (std::vector<LaunchMessage>{{{kProgram, "tenquill://before-exit"}, "/"}}));
}

TEST_F(SingleInstanceGuard, the_exit_hook_leaves_alone_a_file_that_replaced_its_own) {
  auto guard = start_guard(socket_path());
  ASSERT_EQ(guard->guard(), Guard::running_instance);
  // Puts a plain file where the guard's socket was, so that the path is the same but the file is
  // not.
  ASSERT_EQ(::unlink(socket_path().c_str()), 0);
  std::ofstream(socket_path()) << "another shell's";
  guard->on_exit(app_);
  struct stat info {};
  EXPECT_EQ(::lstat(socket_path().c_str(), &info), 0);
}

// ---- peers of another user; as root, a forked child drops to nobody ----

// Runs `body` in a child process as nobody and returns what it wrote to the pipe
// given to it, once it has ended. Only system calls run in the child.
class NobodyChild {
 public:
  // The body gets the write end of the pipe and returns the child's exit status. Status 90 means
  // the change of user failed, so bodies use other numbers for their own failures.
  template <typename Body>
  explicit NobodyChild(Body body) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
    pid_ = ::fork();
    // The child leaves through _exit on both ways out and never returns into the test, where it
    // would run the fixture's clean-up a second time.
    if (pid_ == 0) {
      ::close(fds[0]);
      // Groups are dropped before the user id, because after that the process no longer has the
      // right to change them. Setting the real, effective and saved ids together leaves no way
      // back to root.
      if (::setgroups(0, nullptr) != 0 || ::setresgid(kNogroup, kNogroup, kNogroup) != 0 ||
          ::setresuid(kNobody, kNobody, kNobody) != 0) {
        ::_exit(90);
      }
      ::_exit(body(fds[1]));
    }
    ::close(fds[1]);
    read_end_ = fds[0];
  }
  ~NobodyChild() {
    // Reaps a child the test did not wait for, for instance after a failed ASSERT. This blocks
    // until the child ends.
    if (pid_ > 0) finish();
    if (read_end_ >= 0) ::close(read_end_);
  }

  // The next byte the child reports; 0 when it ended without one.
  char next_report() {
    char byte = 0;
    // A read returns 0 at the child's end because the constructor closed the parent's copy of the
    // write end; with that copy open, this call would block for good.
    return ::read(read_end_, &byte, 1) == 1 ? byte : 0;
  }
  int finish() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Marks the child as reaped, so that the destructor does not wait again: waitpid with -1 would
    // wait for any child.
    pid_ = -1;
    // The result is the body's return value after a normal exit, and -1 if a signal ended the
    // child.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int read_end_ = -1;
};

sockaddr_un address_of(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  return address;
}

TEST_F(SingleInstanceGuard, a_connection_from_another_user_is_closed_unread) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to connect as another user (nobody, uid 65534)";
  auto guard = start_guard(socket_path());
  ASSERT_EQ(guard->guard(), Guard::running_instance);
  // Past the file's own protection, so that the credential check itself is what
  // keeps the other user out.
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  // Connecting takes search permission on the folder and write permission on the socket, so both
  // modes have to be opened.
  ASSERT_EQ(::chmod(socket_path().c_str(), 0666), 0);
  StderrCapture log;

  const sockaddr_un address = address_of(socket_path());
  const std::string bytes = build_launch_message("/", {kProgram, "tenquill://from-nobody"});
  NobodyChild child([&](int report) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return 91;
    // Reported once connect has succeeded, which proves that the file permissions did not stop the
    // child and that any refusal afterwards is the guard's.
    char connected = 'c';
    (void)!::write(report, &connected, 1);
    (void)!::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    char reply = 0;
    // The guard closes without reading: the child sees the end, never an answer.
    ssize_t got = ::read(fd, &reply, 1);
    // An error counts as closed too: on Linux, closing a Unix socket with unread data gives the
    // peer a connection reset instead of a plain end.
    return got <= 0 ? 0 : 92;
  });
  EXPECT_EQ(child.next_report(), 'c');
  EXPECT_EQ(child.finish(), 0);

  // Launches are served in order, so when this one has arrived the foreign connection has been
  // dealt with: its message would be in the list, and its log line has been written.
  hand_over(socket_path(), {{kProgram, "tenquill://from-owner"}, "/"});
  EXPECT_EQ(recorder_.wait_for(1), (std::vector<LaunchMessage>{{{kProgram, "tenquill://from-owner"}, "/"}}));
  EXPECT_NE(log.text().find("[tenquill debug] single instance: being notified of a launch failed: refused a "
                            "connection from user id 65534\n"),
            std::string::npos);
}

TEST_F(SingleInstanceGuard,
       a_listener_of_another_user_is_not_sent_the_arguments_and_the_guard_listens_at_its_own_place) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to listen as another user (nobody, uid 65534)";
  struct Case {
    const char* name;
    bool file_of_this_user;  // the listener's file handed to this user, so that only the peer check is left
    std::string reason;      // "{path}" stands for the shared path
  };
  const std::vector<Case> cases = {
      {"a file of another user's", false, "the file at {path} is owned by user id 65534, not by this user"},
      {"this user's file, with a listener of another user", true,
       "the socket at {path} is held by user id 65534, not by this user"},
  };
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);  // for the other user to reach its folder
  int round = 0;
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const std::string folder = dir_.path() + "/nobody-" + std::to_string(round);
    const std::string own = dir_.path() + "/own-" + std::to_string(round++);
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(::chown(folder.c_str(), kNobody, kNogroup), 0);
    const std::string path = folder + "/instance.sock";
    const sockaddr_un address = address_of(path);
    NobodyChild impostor([&](int report) {
      int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return 91;
      ::chmod(address.sun_path, 0666);
      if (::listen(fd, 8) != 0) return 92;
      char listening = 'l';
      (void)!::write(report, &listening, 1);
      // Every connection up to the test's own marker, which comes after the guard's
      // set-up: the guard may connect, but must not say anything.
      bool heard = false;
      while (true) {
        int connection = ::accept(fd, nullptr, nullptr);
        if (connection < 0) return 93;
        std::string bytes;
        char chunk[256];
        for (ssize_t got; (got = ::read(connection, chunk, sizeof chunk)) > 0;) bytes.append(chunk, got);
        ::close(connection);
        if (bytes == "marker") break;
        heard = heard || !bytes.empty();
      }
      char answer = heard ? 'y' : 'n';
      (void)!::write(report, &answer, 1);
      return 0;
    });
    ASSERT_EQ(impostor.next_report(), 'l');
    if (row.file_of_this_user) {
      ASSERT_EQ(::lchown(path.c_str(), 0, 0), 0);
    }

    Recorder recorder;
    StderrCapture log;
    auto guard = SingleInstanceService::for_testing(recorder.handler(), path, unexpected_end, own);
    ASSERT_TRUE(guard->init(app_).ok());
    std::string text = log.text();
    send_raw(path, "marker");
    EXPECT_EQ(impostor.next_report(), 'n');
    EXPECT_EQ(impostor.finish(), 0);

    std::string reason = row.reason;
    reason.replace(reason.find("{path}"), 6, path);
    EXPECT_NE(text.find("[tenquill debug] single instance: passing over " + path + ": " + reason + "\n"),
              std::string::npos)
        << text;
    ASSERT_EQ(guard->guard(), Guard::running_instance);
    EXPECT_EQ(guard->socket_path(), own + "/si.sock");
    // A later launch meets the same file, and reaches this shell at its own place.
    int ended = 0;
    auto later = SingleInstanceService::for_testing(
        [](tenquill::bridge::App&, std::vector<std::string>, std::string) { ADD_FAILURE() << "called"; }, path,
        [&ended] { ++ended; }, own);
    ASSERT_TRUE(later->init(app_).ok());
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(recorder.wait_for(1).size(), 1u);
    // At exit it removes its own socket and leaves the other user's file alone.
    guard->on_exit(app_);
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_NE(::lstat((own + "/si.sock").c_str(), &info), 0);
  }
}

}  // namespace
