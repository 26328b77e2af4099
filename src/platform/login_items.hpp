// Login items: programs the user's session starts when the user logs in. The entry
// is a file the session's service manager reads (a launch agent on macOS, an XDG
// autostart entry on freedesktop sessions); the file is the only state, read from
// disk on every call.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace tenquill::platform {

struct LoginItem {
  std::string name;                       // the entry's name: its label and file name
  std::vector<std::string> command_line;  // the program's absolute path first
};

// Any thread; calls may overlap, and the implementations hold no lock.
class LoginItems {
 public:
  virtual ~LoginItems() = default;
  // Errors of every call include why the user's folder is unknown.
  // Writes the entry whole, making its folder when missing. A write that fails
  // part-way leaves no entry that would read as enabled, and an entry already there
  // stays whole. Errors are the operating system's text with its errno.
  virtual support::Status enable(const LoginItem& item) = 0;
  // Removes the entry; an absent entry is success.
  virtual support::Status disable(std::string_view name) = 0;
  virtual support::Result<bool> is_enabled(std::string_view name) const = 0;
};

}  // namespace tenquill::platform
