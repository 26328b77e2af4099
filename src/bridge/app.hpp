// The application handle that services, commands and the shell core share: the
// window host, the configuration record and the worker pool. The handle itself is
// immutable after start-up and may be used from any thread; what it points to states
// its own threading rules.
#pragma once

#include "config/app_config.hpp"
#include "platform/platform.hpp"
#include "support/worker_pool.hpp"

namespace tenquill::bridge {

class EventBus;

class App {
 public:
  App(platform::Platform& platform, const config::AppConfig& config, support::WorkerPool& workers,
      EventBus* events = nullptr)
      : platform_(platform), config_(config), workers_(workers), events_(events) {}

  platform::Platform& platform() const { return platform_; }
  const config::AppConfig& config() const { return config_; }
  support::WorkerPool& workers() const { return workers_; }
  // The event bus; present in a running shell.
  EventBus& events() const { return *events_; }

  // Any thread. Never vetoed; see Platform::request_exit.
  void request_exit(int status) const { platform_.request_exit(status); }

 private:
  platform::Platform& platform_;
  const config::AppConfig& config_;
  support::WorkerPool& workers_;
  EventBus* events_;
};

}  // namespace tenquill::bridge
