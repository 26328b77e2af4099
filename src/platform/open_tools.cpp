#include "platform/open_tools.hpp"

namespace tenquill::platform {

namespace {

std::string joined(const std::vector<std::string>& command_line) {
  std::string text;
  for (const auto& argument : command_line) {
    // Separates arguments with a space but adds no quotes, so the text suits an error message and
    // not a shell: {"gtk-launch", "app", "a b"} becomes `gtk-launch app a b`.
    if (!text.empty()) text += ' ';
    text += argument;
  }
  return text;
}

}  // namespace

std::vector<std::string> macos_open_command_line(const std::string& target,
                                                 const std::optional<std::string>& application) {
  if (!application) return {kMacosOpenTool, target};
  return {kMacosOpenTool, target, "-a", *application};
}

std::vector<std::string> xdg_open_command_line(const std::string& target,
                                               const std::optional<std::string>& application) {
  if (!application) return {kFreedesktopOpenTool, target};
  return {kFreedesktopLaunchTool, *application, target};
}

support::Status ToolOpener::open(const std::string& target) {
  return launcher_.spawn_detached(command_line_(target, std::nullopt));
}

support::Status ToolOpener::open_with(const std::string& target, const std::string& application) {
  auto command_line = command_line_(target, application);
  auto status = launcher_.spawn_and_wait(command_line);
  if (!status) return std::move(status).take_error();
  if (*status != 0) {
    // Appended, not `"`" + joined(...)`: gcc 12 warns (-Wrestrict) on a literal plus a
    // temporary string in optimised builds, a false positive of its own.
    std::string text = "`";
    text += joined(command_line);
    text += "` exited with status " + std::to_string(*status);
    return support::Error{std::move(text)};
  }
  return {};
}

}  // namespace tenquill::platform
