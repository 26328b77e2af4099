// Reveals files the freedesktop way: the file manager's D-Bus interface
// (org.freedesktop.FileManager1.ShowItems) on the session bus, and when no file
// manager answers, the folders holding the items opened with xdg-open.
#pragma once

#include "platform/os_services.hpp"

namespace tenquill::platform::freedesktop {

// Any thread.
class FileManagerWorkspace final : public Workspace {
 public:
  explicit FileManagerWorkspace(Launcher& launcher) : launcher_(launcher) {}
  // Errors: "cannot reveal `{path}`: not an absolute path", or the launcher's error
  // when the fallback cannot start either.
  support::Status reveal_items(const std::vector<std::string>& paths) override;

 private:
  Launcher& launcher_;
};

}  // namespace tenquill::platform::freedesktop
