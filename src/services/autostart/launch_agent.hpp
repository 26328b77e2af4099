// The per-user launch agent of macOS: the property list in ~/Library/LaunchAgents that
// makes the system's service manager start a program when the user logs in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace tenquill::services {

// The agent's file content: Label, ProgramArguments and RunAtLoad true, in the compact
// launch-agent layout (see support/plist_writer.hpp). Fails when an argument holds text
// a property list cannot carry.
[[nodiscard]] support::Result<std::string> launch_agent_plist(std::string_view label,
                                                              const std::vector<std::string>& program_arguments);

}  // namespace tenquill::services
