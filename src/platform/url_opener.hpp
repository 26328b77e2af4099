// Opens URLs and files with the user's other applications: web links in the default
// browser, "mailto:" in the mail client, a file in the application for its type, or
// in an application the caller names. What may be opened is the caller's policy.
#pragma once

#include <string>

#include "support/result.hpp"

namespace tenquill::platform {

// Any thread; calls may overlap.
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // Hands `target` (a URL or an absolute path) to the desktop's default application
  // and does not wait for it. Fails when the desktop's opening program cannot start.
  virtual support::Status open(const std::string& target) = 0;
  // Opens `target` in the application named as the desktop names applications, and
  // waits until the desktop has taken it. Fails with "`{command line}` exited with
  // status {}" when the desktop refuses.
  virtual support::Status open_with(const std::string& target, const std::string& application) = 0;
};

}  // namespace tenquill::platform
