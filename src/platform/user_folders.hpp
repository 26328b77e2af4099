// The user's folders that the shell writes into: home, the per-user launch-agent
// folder, and the per-user autostart folder of freedesktop systems. Any thread.
#pragma once

#include <string>

#include "support/result.hpp"

namespace tenquill::platform {

// $HOME, or the password database's entry when HOME is unset or empty.
support::Result<std::string> home_directory();
// ~/Library/LaunchAgents
support::Result<std::string> launch_agent_directory();
// $XDG_CONFIG_HOME/autostart, or ~/.config/autostart
support::Result<std::string> autostart_directory();

// Makes every missing level of the absolute path `folder` with mode 0700, as the XDG
// base-directory rules ask of folders a program creates; levels that exist are left as
// they are. Fails with the system's text and errno.
[[nodiscard]] support::Status make_private_folders(const std::string& folder);

}  // namespace tenquill::platform
