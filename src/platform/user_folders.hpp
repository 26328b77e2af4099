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

}  // namespace tenquill::platform
