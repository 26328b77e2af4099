// Giving resident memory back: data compiled into the executable (read-only, mapped
// from its file) that was read once and will not be needed again soon can leave the
// process's resident set; the next read faults it in again from the file, unchanged.
#pragma once

#include <span>

namespace tenquill::support {

// Hands back the pages wholly inside `bytes`; the partial pages at either end stay.
// Only for read-only data of the executable (constants, embedded resources): for
// writable or anonymous memory the system would drop the contents. Returns how many
// bytes were handed back (0 where the system offers no such call).
std::size_t release_read_only_pages(std::span<const unsigned char> bytes);

}  // namespace tenquill::support
