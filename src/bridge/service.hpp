// A service of the shell: a named unit that is initialised while the application is
// built, in registration order, and hears of the exit. Services that the page can
// call add their commands here as they grow.
#pragma once

#include <string>

#include "bridge/app.hpp"
#include "support/result.hpp"

namespace tenquill::bridge {

class Service {
 public:
  explicit Service(std::string name) : name_(std::move(name)) {}
  virtual ~Service() = default;
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  const std::string& name() const { return name_; }

  // Main thread, while the application is built. An error stops start-up.
  virtual support::Status init(App& /*app*/) { return {}; }
  // Main thread, on the exit run event.
  virtual void on_exit(App& /*app*/) {}

 private:
  const std::string name_;
};

}  // namespace tenquill::bridge
