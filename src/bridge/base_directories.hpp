// The base directories the page's path helpers resolve against: the user's folders
// (documents, downloads, …), the system's per-user folders (cache, configuration,
// data, …) and the application's own folders inside them, named after the
// application identifier. macOS has its Library folders; Linux follows the XDG base
// directory and user directory conventions. Resolution is a pure function of a
// folder environment, so both systems are testable anywhere.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tenquill::bridge {

// Numbered as the page's client library numbers them.
enum class BaseDirectory {
  audio = 1,
  cache,
  config,
  data,
  local_data,
  document,
  download,
  picture,
  public_share,
  video,
  resource,
  temp,
  app_config,
  app_data,
  app_local_data,
  app_cache,
  app_log,
  desktop,
  executable,
  font,
  home,
  runtime,
  template_files,
};

inline constexpr int kFirstBaseDirectory = 1;
inline constexpr int kLastBaseDirectory = 23;

// macOS folders, or the XDG conventions of Linux desktops.
enum class FolderSystem { macos, xdg };

struct FolderEnvironment {
  FolderSystem system = FolderSystem::macos;
  std::string home;                 // the user's home folder; empty when unknown
  std::string executable_folder;    // the folder holding the running executable
  std::string identifier;           // the application identifier
  // The process environment; none for an unset variable.
  std::function<std::optional<std::string>(std::string_view)> variable;
  // The text of the user-dirs.dirs file (Linux), when there is one.
  std::optional<std::string> user_dirs;
};

// The running process's environment on the system the shell was built for.
FolderEnvironment current_folder_environment(std::string identifier);

// The folder's name in texts ("app config", "download", …).
std::string_view base_directory_name(BaseDirectory directory);

// The absolute folder, or an error for a folder the system lacks:
// "the {} directory does not exist on {macOS|Linux}", "the runtime directory is
// unknown: XDG_RUNTIME_DIR is not set", "the home directory cannot be determined".
support::Result<std::string> resolve_base_directory(BaseDirectory directory, const FolderEnvironment& environment);

}  // namespace tenquill::bridge
