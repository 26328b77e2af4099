// Test fixtures on the real file system: a temporary folder, a temporary HOME (with
// XDG_CONFIG_HOME unset, so the autostart folder lies under it), and small file operations.
// Set HOME before any thread that reads the environment starts.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tenquill::testing {

class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();  // removes the folder and everything in it
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class TemporaryHome {
 public:
  TemporaryHome();
  ~TemporaryHome();  // restores HOME and XDG_CONFIG_HOME
  TemporaryHome(const TemporaryHome&) = delete;
  TemporaryHome& operator=(const TemporaryHome&) = delete;
  const std::string& path() const { return folder_.path(); }

 private:
  TemporaryFolder folder_;
  std::optional<std::string> saved_home_;
  std::optional<std::string> saved_config_home_;
};

void write_file(const std::string& path, const std::string& content);
std::optional<std::string> read_file(const std::string& path);
void make_folders(const std::string& path);

struct ProgramResult {
  int status = -1;  // exit status; -1 when it did not start or ended by a signal
  std::string output;
};
// Runs a program (no shell) and collects its standard output.
ProgramResult run_program(const std::vector<std::string>& argv);

// Runs `work` in a forked child process and returns the text it produced there, for
// work that changes what the process is (its user, its mounts).
std::string in_child_process(const std::function<std::string()>& work);

// Runs `work` as an unprivileged user when the test runs as root (for whom permission
// bits mean nothing), in a child process, and returns the text it produced.
std::string run_unprivileged(const std::function<std::string()>& work);
// The user `run_unprivileged` switches to.
inline constexpr unsigned kUnprivilegedUid = 65534;

}  // namespace tenquill::testing
