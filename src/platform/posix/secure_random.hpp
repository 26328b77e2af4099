// The operating system's cryptographic random source. Any thread.
#pragma once

#include <cstdint>
#include <span>

#include "support/result.hpp"

namespace tenquill::platform {

support::Status fill_secure_random(std::span<std::uint8_t> bytes);

}  // namespace tenquill::platform
