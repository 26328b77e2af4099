#include "support/resident_pages.hpp"

#include <cstdint>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tenquill::support {

std::size_t release_read_only_pages(std::span<const unsigned char> bytes) {
#if defined(__unix__) || defined(__APPLE__)
  const long page = sysconf(_SC_PAGESIZE);
  if (page <= 0 || bytes.empty()) return 0;
  const auto page_size = static_cast<std::uintptr_t>(page);
  const auto begin = reinterpret_cast<std::uintptr_t>(bytes.data());
  const std::uintptr_t first = (begin + page_size - 1) / page_size * page_size;
  const std::uintptr_t last = (begin + bytes.size()) / page_size * page_size;
  if (last <= first) return 0;
  // The pages are clean and backed by the executable's file: dropping them loses
  // nothing, a later read maps the same bytes back in.
  if (madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) != 0) return 0;
  return last - first;
#else
  (void)bytes;
  return 0;
#endif
}

}  // namespace tenquill::support
