// Launch at login: the page switches on and off whether the shell starts when the user
// logs in, and asks whether it is on. The entry is the platform's login item named
// after the application (a launch agent ~/Library/LaunchAgents/tenquill.plist on
// macOS, an XDG autostart entry ~/.config/autostart/tenquill.desktop on freedesktop
// sessions), which starts the running executable with the configured arguments.
//
// Enabling writes the entry, disabling deletes it, and the query tests whether it
// exists: the entry is the only state, read from disk on every call. Commands
// ("enable", "disable", "is_enabled" under the service name "autostart") run on the
// worker pool and may overlap; the service holds no lock, its record is immutable
// after `init`.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bridge/command_table.hpp"
#include "bridge/service.hpp"
#include "platform/login_items.hpp"

namespace tenquill::services {

// 0: a per-user launch agent; 1: a login item made by scripting, which this shell does
// not offer (init fails for it).
enum class LauncherKind { launch_agent = 0, apple_script = 1 };

class LaunchAtLoginService final : public bridge::Service {
 public:
  // Answers the running executable's path; the default asks the system.
  using ExecutablePath = std::function<support::Result<std::string>()>;

  LaunchAtLoginService(LauncherKind kind, std::vector<std::string> extra_arguments,
                       ExecutablePath executable_path = {});

  // Main thread, at start-up: takes the executable's path and canonicalises it, and
  // the platform's login items. A failure fails start-up.
  support::Status init(bridge::App& app) override;
  bool handle_command(bridge::App& app, bridge::Invocation& call) override;

  // The operations behind the commands; any thread, after `init`. Errors:
  // "app path doesn't exist: {}", "app path is not absolute: {}", why the user's folder
  // is unknown, or the operating system's text for a failed file or folder operation.
  support::Status enable() const;
  support::Status disable() const;
  support::Result<bool> is_enabled() const;

  LauncherKind kind() const { return kind_; }
  const std::vector<std::string>& extra_arguments() const { return extra_arguments_; }
  // After init.
  const std::string& application_path() const { return application_path_; }
  const std::string& application_name() const { return application_name_; }

 private:
  static const bridge::CommandTable<LaunchAtLoginService>& commands();

  const LauncherKind kind_;
  const std::vector<std::string> extra_arguments_;
  ExecutablePath executable_path_;
  std::string application_name_;
  std::string application_path_;
  platform::LoginItems* login_items_ = nullptr;  // the platform's, set by init
};

}  // namespace tenquill::services
