// Launch at login, through the per-user launch agent.
#pragma once

#include <string>
#include <vector>

#include "bridge/service.hpp"

namespace tenquill::services {

enum class LauncherKind { launch_agent = 0, apple_script = 1 };

// Holds the launcher kind and the extra arguments given at construction; nothing here changes them
// later. `extra_arguments()` returns a reference into the service, so it must not be used after
// the service is gone.
class AutostartService final : public bridge::Service {
 public:
  AutostartService(LauncherKind kind, std::vector<std::string> extra_arguments)
      : Service("autostart"), kind_(kind), extra_arguments_(std::move(extra_arguments)) {}

  LauncherKind kind() const { return kind_; }
  const std::vector<std::string>& extra_arguments() const { return extra_arguments_; }

 private:
  LauncherKind kind_;
  std::vector<std::string> extra_arguments_;
};

}  // namespace tenquill::services
