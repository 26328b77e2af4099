/*
 * Words errno values through strerror, either plain or wrapped, as in `Os { code: 2, message: "No
 * such file or directory" }`.
 */
#include "support/result.hpp"

#include <cstring>

namespace tenquill::support {

std::string os_error_text(int os_error) { return std::strerror(os_error); }

std::string os_error_debug_form(int os_error) {
  return "Os { code: " + std::to_string(os_error) + ", message: \"" + std::strerror(os_error) + "\" }";
}

}  // namespace tenquill::support
