#include "shell_process.hpp"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

extern char** environ;

namespace tenquill::testing {
namespace {

int remaining_ms(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

ShellProcess::ShellProcess(const std::string& binary, std::vector<std::string> arguments,
                           std::vector<std::string> extra_environment) {
  char pattern[] = "/tmp/tenquill-test-XXXXXX";
  folder_ = mkdtemp(pattern);
  std::string socket_path = folder_ + "/driver.sock";
  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 1) != 0) {
    std::abort();
  }

  std::vector<std::string> environment_entries = {"TENQUILL_HEADLESS_DRIVER=" + socket_path};
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "TENQUILL_HEADLESS_DRIVER=", 25) != 0) environment_entries.emplace_back(*entry);
  }
  for (auto& entry : extra_environment) environment_entries.push_back(std::move(entry));
  std::vector<char*> env;
  for (auto& entry : environment_entries) env.push_back(entry.data());
  env.push_back(nullptr);
  std::vector<std::string> argv_entries = {binary};
  for (auto& argument : arguments) argv_entries.push_back(std::move(argument));
  std::vector<char*> argv;
  for (auto& entry : argv_entries) argv.push_back(entry.data());
  argv.push_back(nullptr);
  if (posix_spawn(&pid_, binary.c_str(), nullptr, nullptr, argv.data(), env.data()) != 0) pid_ = -1;
  if (pid_ > 0) pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
}

ShellProcess::~ShellProcess() {
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    int raw = 0;
    ::waitpid(pid_, &raw, 0);
  }
  for (int fd : {connection_, listener_, pidfd_}) {
    if (fd >= 0) ::close(fd);
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

bool ShellProcess::connect(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  pollfd fds[2] = {{listener_, POLLIN, 0}, {pidfd_, POLLIN, 0}};
  while (::poll(fds, 2, remaining_ms(deadline)) > 0) {
    if (fds[0].revents & POLLIN) {
      connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      return connection_ >= 0;
    }
    if (fds[1].revents & POLLIN) return false;  // the process ended first
  }
  return false;
}

support::Json ShellProcess::command(const std::string& line, std::chrono::milliseconds timeout) {
  if (connection_ < 0) return nullptr;
  std::string text = line + "\n";
  if (::write(connection_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return nullptr;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (std::size_t newline = buffer_.find('\n'); newline != std::string::npos) {
      std::string reply = buffer_.substr(0, newline);
      buffer_.erase(0, newline + 1);
      auto parsed = support::parse_json(reply);
      return parsed ? *parsed : support::Json(nullptr);
    }
    pollfd fd{connection_, POLLIN, 0};
    if (::poll(&fd, 1, remaining_ms(deadline)) <= 0) return nullptr;
    char chunk[4096];
    ssize_t got = ::read(connection_, chunk, sizeof chunk);
    if (got <= 0) return nullptr;
    buffer_.append(chunk, static_cast<std::size_t>(got));
  }
}

std::optional<int> ShellProcess::wait_for_exit(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  pollfd fd{pidfd_, POLLIN, 0};
  if (::poll(&fd, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
  int raw = 0;
  if (::waitpid(pid_, &raw, 0) != pid_) return std::nullopt;
  if (!WIFEXITED(raw)) return std::nullopt;
  status_ = WEXITSTATUS(raw);
  return status_;
}

}  // namespace tenquill::testing
