// The per-user launch agent of macOS: the property list in ~/Library/LaunchAgents that
// makes the system's service manager start a program when the user logs in. Written
// with the plist writer, so that it is tested on every platform with HOME in a
// temporary folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/login_item_files.hpp"
#include "support/result.hpp"

namespace tenquill::platform {

// The agent's file content: Label, ProgramArguments and RunAtLoad true, in the compact
// launch-agent layout (see support/plist_writer.hpp). Fails when an argument holds text
// a property list cannot carry.
[[nodiscard]] support::Result<std::string> launch_agent_plist(std::string_view label,
                                                              const std::vector<std::string>& program_arguments);

// Login items as launch agents in ~/Library/LaunchAgents, labelled with the item's
// name. Only the last folder level is made: ~/Library is the system's to make.
class LaunchAgentLoginItems final : public LoginItemFiles {
 protected:
  support::Result<std::string> folder() const override;
  std::string_view file_extension() const override { return ".plist"; }
  support::Result<std::string> content(const LoginItem& item) const override;
  support::Status make_folder(const std::string& folder) const override;
};

}  // namespace tenquill::platform
