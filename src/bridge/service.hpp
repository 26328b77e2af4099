// A service of the shell: a named unit that is initialised while the application is
// built, in registration order, and hears of the exit. Services that the page can
// call add their commands here as they grow.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/app.hpp"
#include "bridge/invocation.hpp"
#include "platform/platform_types.hpp"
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

  // Main thread, for an admitted call of this service. Returns false when the service
  // has no such command (the call is then refused as not found); otherwise the call
  // must be answered, at once or later from any thread. The shell's services hand the
  // call to their table of commands (bridge/command_table.hpp), which answers it.
  virtual bool handle_command(App& /*app*/, Invocation& /*call*/) { return false; }

  // The service's own page scripts, added to every page after the bridge's.
  virtual std::vector<platform::UserScript> page_scripts(const App& /*app*/) const { return {}; }

 private:
  const std::string name_;
};

// The refusal of a call that arrives once the worker pool has stopped taking tasks.
inline constexpr const char* kShellShuttingDown = "the shell is shutting down";

// Runs `command` on the worker pool with the call, moved there (its body may be megabytes;
// `call` is left empty). A call that can no longer be queued is rejected with
// kShellShuttingDown, so it is still answered.
inline void run_on_workers(App& app, Invocation& call, std::function<void(Invocation&)> command) {
  Responder responder = call.responder;
  bool posted = app.workers().post([job = std::move(call), command = std::move(command)]() mutable { command(job); });
  if (!posted) responder.reject_message(kShellShuttingDown);
}

}  // namespace tenquill::bridge
