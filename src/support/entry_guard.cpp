#include "support/entry_guard.hpp"

#include <cstdlib>
#include <exception>
#include <string>

#include "support/log.hpp"

namespace tenquill::support {

void fail_at_entry(const char* entry) noexcept {
  std::string what = "an exception that is not a std::exception";
  try {
    throw;
  } catch (const std::exception& error) {
    what = error.what();
  } catch (...) {}
  log_error(std::string("uncaught exception in ") + entry + ": " + what);
  std::abort();
}

}  // namespace tenquill::support
