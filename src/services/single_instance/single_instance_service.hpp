// The single-instance guard: makes sure only one shell serves the user, and hands a
// later launch's arguments to the running one.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "bridge/service.hpp"

namespace tenquill::services {

class SingleInstanceService final : public bridge::Service {
 public:
  // Called on a worker thread with a later launch's arguments (program path first)
  // and its working directory.
  using SecondLaunchHandler =
      std::function<void(bridge::App& app, std::vector<std::string> arguments, std::string working_directory)>;

  explicit SingleInstanceService(SecondLaunchHandler handler)
      : Service("single-instance"), handler_(std::move(handler)) {}

 private:
  SecondLaunchHandler handler_;
};

}  // namespace tenquill::services
