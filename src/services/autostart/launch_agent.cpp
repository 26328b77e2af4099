/*
 * Turns a label and a command line into the text of a launch-agent property list; an error of the
 * writer becomes the result.
 */
#include "services/autostart/launch_agent.hpp"

#include "support/plist_writer.hpp"

namespace tenquill::services {

support::Result<std::string> launch_agent_plist(std::string_view label,
                                                const std::vector<std::string>& program_arguments) {
  support::PlistArray arguments;
  // Each argument stays a string of its own, so spaces need no quoting.
  for (const auto& argument : program_arguments) arguments.emplace_back(argument);
  return support::write_xml_plist(support::PlistDict{
      {"Label", std::string(label)},
      {"ProgramArguments", std::move(arguments)},
      {"RunAtLoad", true},
  });
}

}  // namespace tenquill::services
