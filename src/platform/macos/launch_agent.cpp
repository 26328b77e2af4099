#include "platform/macos/launch_agent.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "platform/user_folders.hpp"
#include "support/plist_writer.hpp"

namespace tenquill::platform {

support::Result<std::string> launch_agent_plist(std::string_view label,
                                                const std::vector<std::string>& program_arguments) {
  support::PlistArray arguments;
  for (const auto& argument : program_arguments) arguments.emplace_back(argument);
  return support::write_xml_plist(support::PlistDict{
      {"Label", std::string(label)},
      {"ProgramArguments", std::move(arguments)},
      {"RunAtLoad", true},
  });
}

support::Result<std::string> LaunchAgentLoginItems::folder() const { return launch_agent_directory(); }

support::Result<std::string> LaunchAgentLoginItems::content(const LoginItem& item) const {
  return launch_agent_plist(item.name, item.command_line);
}

support::Status LaunchAgentLoginItems::make_folder(const std::string& folder) const {
  if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return file_failure(errno);
  return {};
}

}  // namespace tenquill::platform
