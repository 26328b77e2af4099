#include "temporary_home.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace tenquill::testing {

namespace {

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

void restore(const char* name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

}  // namespace

TemporaryFolder::TemporaryFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tenquill-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // Resolved, so that paths built on it equal what the code under test gets when it resolves them
  // itself.
  path_ = std::filesystem::canonical(pattern).string();
}

TemporaryFolder::~TemporaryFolder() {
  // Tests make folders read-only; give them back before removing everything.
  std::error_code ignored;
  namespace fs = std::filesystem;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    // Opened up before the iterator steps into it, which happens on the next increment. Links are
    // left out because the change would follow them to a target elsewhere.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path_, ignored);
}

// The environment belongs to the whole process, so two of these may overlap only when nested: the
// last one made must go first.
TemporaryHome::TemporaryHome() : saved_home_(environment("HOME")), saved_config_home_(environment("XDG_CONFIG_HOME")) {
  setenv("HOME", folder_.path().c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
}

TemporaryHome::~TemporaryHome() {
  restore("HOME", saved_home_);
  restore("XDG_CONFIG_HOME", saved_config_home_);
}

void write_file(const std::string& path, const std::string& content) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << content;
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void make_folders(const std::string& path) { std::filesystem::create_directories(path); }

ProgramResult run_program(const std::vector<std::string>& argv) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  std::vector<char*> args;
  for (const auto& argument : argv) args.push_back(const_cast<char*>(argument.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  ProgramResult result;
  if (spawned != 0) {
    close(pipe_fds[0]);
    return result;
  }
  char buffer[4096];
  ssize_t count = 0;
  while ((count = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
    result.output.append(buffer, static_cast<std::size_t>(count));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

std::string in_child_process(const std::function<std::string()>& work) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return "pipe failed";
  pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    std::string text = work();
    ssize_t ignored = write(pipe_fds[1], text.data(), text.size());
    (void)ignored;  // the parent reports a short text as a failure of the test
    // Skips exit handlers and the destructors of fixtures copied from the parent, so the child
    // does not remove folders the parent still uses.
    _exit(0);
  }
  close(pipe_fds[1]);
  std::string text;
  char buffer[4096];
  ssize_t count = 0;
  while ((count = read(pipe_fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(count));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return text;
}

std::string run_unprivileged(const std::function<std::string()>& work) {
  if (geteuid() != 0) return work();
  return in_child_process([&work] {
    // The group goes first, because a process that has given up root may no longer change it.
    return setresgid(kUnprivilegedUid, kUnprivilegedUid, kUnprivilegedUid) == 0 &&
                   setresuid(kUnprivilegedUid, kUnprivilegedUid, kUnprivilegedUid) == 0
               ? work()
               : std::string("cannot drop privileges");
  });
}

}  // namespace tenquill::testing
