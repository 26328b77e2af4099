#include "shell_process.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace tenquill::testing {

// The old descriptor is closed before the new one is taken over, and the source is left at -1 so
// that its destructor closes nothing.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool wait_readable(int fd, Clock::time_point deadline) {
  while (true) {
    // Time left is computed again each round, so interrupted polls do not extend the wait. A
    // negative value must not reach poll, which would wait without limit; exactly 0 still polls
    // once.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left < 0) return false;
    pollfd entry{fd, POLLIN, 0};
    int ready = ::poll(&entry, 1, static_cast<int>(left));
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

std::optional<std::string> read_to_end(int fd, Clock::time_point deadline) {
  std::string bytes;
  char chunk[16 * 1024];
  while (true) {
    // Bytes already collected are dropped when the deadline passes, so a caller never mistakes a
    // partial text for the whole.
    if (!wait_readable(fd, deadline)) return std::nullopt;
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got == 0) return bytes;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
}

// ---- processes ----

ShellProcess::ShellProcess(const LaunchSpec& spec) {
  // The launch's variables take the place of the test's own of the same names.
  auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view name = name_of(*entry);
    bool replaced = std::any_of(spec.environment.begin(), spec.environment.end(),
                                [&](const std::string& own) { return name_of(own) == name; });
    if (std::strncmp(*entry, "TENQUILL_", 9) != 0 && !replaced) environment.emplace_back(*entry);
  }
  environment.insert(environment.end(), spec.environment.begin(), spec.environment.end());
  std::vector<char*> argv;
  for (const auto& argument : spec.argv) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    // Only system calls from here on: the test process may have other threads.
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(pipe_fds[1], 2);
    if (!spec.working_directory.empty() && ::chdir(spec.working_directory.c_str()) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  stderr_ = UniqueFd(pipe_fds[0]);
  if (pid_ < 0) ADD_FAILURE() << "fork: " << std::strerror(errno);
}

ShellProcess::ShellProcess(ShellProcess&& other) noexcept
    : pid_(other.pid_),
      stderr_(std::move(other.stderr_)),
      buffer_(std::move(other.buffer_)),
      stderr_text_(std::move(other.stderr_text_)),
      stderr_ended_(other.stderr_ended_) {
  // Only one object may reap the child; otherwise the moved-from destructor would kill it.
  other.pid_ = -1;
}

ShellProcess::~ShellProcess() {
  if (pid_ > 0) kill_hard();
}

std::optional<std::string> ShellProcess::next_stderr_line(Clock::time_point deadline) {
  while (true) {
    if (std::size_t newline = buffer_.find('\n'); newline != std::string::npos) {
      std::string line = buffer_.substr(0, newline);
      buffer_.erase(0, newline + 1);
      return line;
    }
    // A last line without a newline is not returned, but stays readable through stderr_text().
    if (stderr_ended_ || !wait_readable(stderr_.get(), deadline)) return std::nullopt;
    char chunk[4096];
    ssize_t got = ::read(stderr_.get(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      stderr_ended_ = true;
      continue;
    }
    buffer_.append(chunk, static_cast<std::size_t>(got));
    stderr_text_.append(chunk, static_cast<std::size_t>(got));
  }
}

std::optional<int> ShellProcess::wait_exit(Clock::time_point deadline) {
  if (pid_ <= 0) return std::nullopt;
  // Standard error ends when the process does (it starts nothing that inherits it).
  while (next_stderr_line(deadline)) {}
  if (!stderr_ended_) return std::nullopt;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  pid_ = -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return std::nullopt;
}

void ShellProcess::kill_hard() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
  pid_ = -1;
}

// ---- driver ----

bool DriverConnection::send_line(std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  std::size_t sent = 0;
  while (sent < text.size()) {
    // The flag turns a write to a closed peer into an error instead of a SIGPIPE that would end
    // the test process. A send may take only part of the text, hence the loop.
    ssize_t wrote = ::send(fd_.get(), text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    sent += static_cast<std::size_t>(wrote);
  }
  return true;
}

std::optional<support::Json> DriverConnection::command(std::string_view line, Clock::time_point deadline) {
  if (!send_line(line)) return std::nullopt;
  while (true) {
    if (std::size_t newline = buffer_.find('\n'); newline != std::string::npos) {
      auto reply = support::parse_json(buffer_.substr(0, newline));
      // Bytes after the newline are kept for the next command, so replies are matched to commands
      // purely by order.
      buffer_.erase(0, newline + 1);
      if (!reply) return std::nullopt;
      return std::move(reply).value();
    }
    if (!wait_readable(fd_.get(), deadline)) return std::nullopt;
    char chunk[4096];
    ssize_t got = ::read(fd_.get(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<std::size_t>(got));
  }
}

bool DriverConnection::closes_without_reply(std::string_view line, Clock::time_point deadline) {
  // A connection the process already closed may refuse the line itself.
  (void)send_line(line);
  // A complete line already buffered counts as an answer, even if it belongs to an earlier
  // command.
  while (buffer_.find('\n') == std::string::npos) {
    if (!wait_readable(fd_.get(), deadline)) return false;
    char chunk[4096];
    ssize_t got = ::read(fd_.get(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got == 0 || (got < 0 && errno == ECONNRESET)) return true;
    if (got < 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(got));
  }
  return false;
}

DriverListener::DriverListener() {
  char pattern[] = "/tmp/tq-driver-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    return;
  }
  folder_ = pattern;
  path_ = folder_ + "/driver.sock";
  socket_ = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path has 33 characters, 21 for the folder and 12 for "/driver.sock", so it fits sun_path
  // with its terminating zero.
  std::strcpy(address.sun_path, path_.c_str());
  if (::bind(socket_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(socket_.get(), 8) != 0) {
    ADD_FAILURE() << "driver socket: " << std::strerror(errno);
  }
}

DriverListener::~DriverListener() {
  // The socket file is unlinked before the folder is removed, because rmdir accepts only an empty
  // folder.
  socket_.reset();
  ::unlink(path_.c_str());
  ::rmdir(folder_.c_str());
}

void DriverListener::allow_everyone() {
  // Another user needs search permission on the folder and write permission on the socket file to
  // connect.
  EXPECT_EQ(::chmod(folder_.c_str(), 0755), 0);
  EXPECT_EQ(::chmod(path_.c_str(), 0666), 0);
}

std::optional<DriverConnection> DriverListener::accept(Clock::time_point deadline) {
  if (!wait_readable(socket_.get(), deadline)) return std::nullopt;
  int fd = ::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return std::nullopt;
  return DriverConnection(UniqueFd(fd));
}

}  // namespace tenquill::testing
