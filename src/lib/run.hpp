// The shell's entry: assembles the services, builds the configuration on its own
// thread, builds the application, and hands the main thread to the event loop.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "bridge/channel.hpp"
#include "bridge/service.hpp"
#include "config/app_config.hpp"
#include "platform/platform.hpp"

namespace tenquill {

// Runs the shell on this process's main thread until an exit completes, and returns
// the exit status: the requested one, 101 for a failure before the loop runs, 1 for a
// failure on the ready event. A second launch ends the process inside.
int run();

// Seams for tests: each one, when set, replaces a piece of start-up.
struct RunSeamsForTesting {
  std::function<std::unique_ptr<platform::Platform>()> make_platform;
  std::function<support::Result<config::AppConfig>()> build_config;  // runs on the configuration thread
  std::size_t configuration_stack_size = 0;                          // 0: 8 MiB
  std::function<void(std::vector<std::unique_ptr<bridge::Service>>&)> adjust_services;
  // The channel data queue the shell serves fetches from, shared with services a test
  // adds; null: a queue of the shell's own.
  std::shared_ptr<bridge::ChannelDataQueue> channel_queue;
  // The largest request body or posted message the bridge takes; 0: the shipped limit.
  std::size_t request_body_limit = 0;
  // Main thread, after the build: the platform and the shell's own application handle.
  std::function<void(platform::Platform&, bridge::App&)> before_loop;
  // Main thread, once the loop ended and before anything is released.
  std::function<void(platform::Platform&)> after_loop;
};

int run_for_testing(RunSeamsForTesting seams);

}  // namespace tenquill
