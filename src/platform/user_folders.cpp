/*
 * Works out per-user folder paths from the environment, with the password database as the fallback
 * for home, and creates missing folders. The path functions only build strings; the two derived
 * ones pass an error of `home_directory` on unchanged. Creating the folder is a separate step left
 * to the caller.
 */
#include "platform/user_folders.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "support/file_paths.hpp"

namespace tenquill::platform {

support::Result<std::string> home_directory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return std::string(home);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // The entry's strings point into this buffer, so `pw_dir` is copied out before returning; 16384
  // bytes serve when sysconf gives no size.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return std::string(found->pw_dir);
  }
  return support::Error{"the home directory cannot be determined"};
}

support::Result<std::string> launch_agent_directory() {
  auto home = home_directory();
  if (!home) return home;
  return *home + "/Library/LaunchAgents";
}

support::Result<std::string> autostart_directory() {
  // A relative value counts as unset.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
    return std::string(config) + "/autostart";
  }
  auto home = home_directory();
  if (!home) return home;
  return *home + "/.config/autostart";
}

support::Status make_private_folders(const std::string& folder) {
  // Starting at 1 skips the root slash: `/a/b` makes `/a`, then `/a/b`.
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    std::string level = slash == std::string::npos ? folder : folder.substr(0, slash);
    // EEXIST passes: another process may make the level after the check.
    if (!support::path_exists(level) && ::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) {
      return support::Error::from_errno(support::os_error_text(errno), errno);
    }
    if (slash == std::string::npos) return {};
  }
}

}  // namespace tenquill::platform
