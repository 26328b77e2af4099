/*
 * Makes the headless backend the process's platform, with the environment's driver input attached
 * before the caller receives it.
 */
#include "platform/headless/driver_input.hpp"
#include "platform/headless/headless_platform.hpp"

namespace tenquill::platform {

std::unique_ptr<Platform> make_platform() {
  auto platform = std::make_unique<headless::HeadlessPlatform>();
  headless::attach_driver_input_from_environment(*platform);
  return platform;
}

}  // namespace tenquill::platform
