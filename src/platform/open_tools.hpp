// The URL opener of desktops that open things through a command-line tool, started
// without a shell by a launcher: `/usr/bin/open` on macOS, `xdg-open` (and
// `gtk-launch` for a named application) on freedesktop sessions.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/os_services.hpp"
#include "platform/url_opener.hpp"

namespace tenquill::platform {

inline constexpr const char* kMacosOpenTool = "/usr/bin/open";
inline constexpr const char* kFreedesktopOpenTool = "xdg-open";
inline constexpr const char* kFreedesktopLaunchTool = "gtk-launch";

// The command line that opens `target`, in `application` when there is one.
using OpenCommandLine = std::vector<std::string> (*)(const std::string& target,
                                                     const std::optional<std::string>& application);

// `/usr/bin/open target` or `/usr/bin/open target -a app`.
std::vector<std::string> macos_open_command_line(const std::string& target,
                                                 const std::optional<std::string>& application);
// `xdg-open target` or `gtk-launch app target` (the application by its desktop-entry
// name).
std::vector<std::string> xdg_open_command_line(const std::string& target,
                                               const std::optional<std::string>& application);

// Any thread. `open` starts the tool detached, neither waited for nor kept; `open_with`
// waits for it and fails on a non-zero status. A failed start is the launcher's text.
class ToolOpener final : public UrlOpener {
 public:
  ToolOpener(Launcher& launcher, OpenCommandLine command_line) : launcher_(launcher), command_line_(command_line) {}
  support::Status open(const std::string& target) override;
  support::Status open_with(const std::string& target, const std::string& application) override;

 private:
  Launcher& launcher_;
  const OpenCommandLine command_line_;
};

}  // namespace tenquill::platform
