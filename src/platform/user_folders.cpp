#include "platform/user_folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace tenquill::platform {

support::Result<std::string> home_directory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return std::string(home);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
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
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
    return std::string(config) + "/autostart";
  }
  auto home = home_directory();
  if (!home) return home;
  return *home + "/.config/autostart";
}

}  // namespace tenquill::platform
