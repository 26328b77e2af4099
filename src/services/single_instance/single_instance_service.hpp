// The single-instance guard: makes sure only one shell serves the user, and hands a
// later launch's arguments to the running one.
//
// At start-up the guard connects to the instance socket: the shared path in /tmp, then
// this user's own place (see own_socket_folders). When a shell of the same user
// listens at either, this launch sends its working directory and arguments and the
// process ends at once with status 0, before any window exists. When nothing listens,
// this process clears a stale socket file and listens: at the shared path when it can
// be used, else at its own place; from then on it calls the second-launch handler once
// per later launch, one launch at a time, with the arguments that are acceptable (see
// parse_launch_message). A place that cannot be used is passed over with a debug
// entry; only when neither can be used does the shell run unguarded, logged.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/service.hpp"

namespace tenquill::services {

class SingleInstanceService final : public bridge::Service {
 public:
  // Called on the guard's own worker thread, never on the main thread, with a later
  // launch's arguments (program path first) and its working directory; the guard waits
  // for it to return before it reads the next launch. The first call may come before
  // `init` returns, as soon as the guard listens.
  using SecondLaunchHandler =
      std::function<void(bridge::App& app, std::vector<std::string> arguments, std::string working_directory)>;

  // Ends the process once the running instance has this launch's message. The
  // shell's own flushes the standard streams and exits with status 0 at once.
  using EndProcess = std::function<void()>;

  enum class Guard {
    not_set_up,        // before init
    running_instance,  // listening; the handler is called for every later launch
    unguarded,         // set-up failed; the handler was discarded
    handed_over,       // the running instance took the message, and EndProcess returned
  };

  // The socket paths follow the configuration's application identifier, and the own
  // place also $XDG_RUNTIME_DIR and the user id.
  explicit SingleInstanceService(SecondLaunchHandler handler);

  // The same guard on other paths, with an `end_process` that may return, for tests
  // that run in one process: `shared_path` for the shared one, and `own_folder` for
  // the folder of this user's own socket (none: no own place).
  static std::unique_ptr<SingleInstanceService> for_testing(SecondLaunchHandler handler, std::string shared_path,
                                                            EndProcess end_process,
                                                            std::optional<std::string> own_folder = std::nullopt);

  // Stops the accept loop and waits for a handler that is running to return.
  ~SingleInstanceService() override;

  // Main thread, once. Never fails: it ends the process (status 0, after flushing the
  // standard streams) when the running instance took this launch's message, and
  // otherwise leaves the guard running or unguarded. Nothing of start-up runs after
  // the hand-over.
  support::Status init(bridge::App& app) override;

  // Main thread, on the exit run event: stops serving later launches and removes the
  // socket file, ignoring a failure.
  void on_exit(bridge::App& app) override;

  // Main thread.
  Guard guard() const { return guard_; }
  // The path listened at, or the one the launch was handed over to; empty before init
  // and when unguarded.
  const std::string& socket_path() const { return socket_path_; }

 private:
  struct Listener;
  struct Paths {
    std::string shared;
    std::optional<std::string> own_folder;
  };

  SingleInstanceService(SecondLaunchHandler handler, std::optional<Paths> paths, EndProcess end_process);
  // The own socket's path once its folder is claimed; none when no folder can be.
  std::optional<std::string> own_socket_path(const std::string& identifier) const;
  void hand_over(bridge::App& app, const std::string& path);
  void become_running_instance(bridge::App& app, const std::vector<std::string>& places);
  void run_unguarded();

  SecondLaunchHandler handler_;  // moved to the listener, or discarded
  std::optional<Paths> paths_override_;
  EndProcess end_process_;
  std::string socket_path_;
  Guard guard_ = Guard::not_set_up;
  std::shared_ptr<Listener> listener_;  // shared with the accept loop
};

}  // namespace tenquill::services
