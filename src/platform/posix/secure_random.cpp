#include "platform/posix/secure_random.hpp"

#include <cerrno>

#if defined(__APPLE__)
#include <stdlib.h>
#else
#include <sys/random.h>
#endif

namespace tenquill::platform {

support::Status fill_secure_random(std::span<std::uint8_t> bytes) {
#if defined(__APPLE__)
  arc4random_buf(bytes.data(), bytes.size());
  return {};
#else
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return support::Error::from_errno("the system random source failed", errno);
    }
    filled += static_cast<std::size_t>(got);
  }
  return {};
#endif
}

}  // namespace tenquill::platform
