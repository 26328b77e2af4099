// The two folder layouts the shell knows: macOS's home and Library folders, and the
// XDG base directory and user directory conventions of Linux desktops. Resolution is
// a pure function of a folder environment, so both layouts are testable anywhere;
// `LaidOutFolders` serves one of them as a backend's folder system.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/folder_system.hpp"
#include "support/result.hpp"

namespace tenquill::platform {

enum class FolderLayout { macos, xdg };

struct FolderEnvironment {
  FolderLayout layout = FolderLayout::macos;
  std::string home;               // the user's home folder; empty when unknown
  std::string executable_folder;  // the folder holding the running executable
  // The process environment; none for an unset variable.
  std::function<std::optional<std::string>(std::string_view)> variable;
  // The text of the user-dirs.dirs file (XDG), when there is one.
  std::optional<std::string> user_dirs;
};

// The running process's environment, read now, for `layout`.
FolderEnvironment current_folder_environment(FolderLayout layout);

// The absolute folder, or an error for a folder the layout lacks (see FolderSystem).
support::Result<std::string> resolve_base_directory(BaseDirectory directory, const FolderEnvironment& environment,
                                                    std::string_view identifier);

// Any thread.
class LaidOutFolders final : public FolderSystem {
 public:
  explicit LaidOutFolders(FolderEnvironment environment) : environment_(std::move(environment)) {}
  support::Result<std::string> base_directory(BaseDirectory directory, std::string_view identifier) const override {
    return resolve_base_directory(directory, environment_, identifier);
  }

 private:
  const FolderEnvironment environment_;
};

}  // namespace tenquill::platform
