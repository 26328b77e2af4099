// The folder system: where the user's folders (documents, downloads, …), the
// system's per-user folders (cache, configuration, data, …) and the application's
// own folders inside them are on this desktop. The page's path helpers resolve
// against it, and a backend keeps its own files (web data) in the folders it names.
#pragma once

#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tenquill::platform {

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

// The folder's name in texts ("app config", "download", …).
std::string_view base_directory_name(BaseDirectory directory);

// Any thread. Reads nothing after construction: the environment the folders follow
// from is taken when the backend makes it.
class FolderSystem {
 public:
  virtual ~FolderSystem() = default;
  // The absolute folder; the application's folders are named after `identifier`.
  // Errors name what the system lacks: "the {} directory does not exist on {}",
  // "the runtime directory is unknown: XDG_RUNTIME_DIR is not set", "the home
  // directory cannot be determined".
  virtual support::Result<std::string> base_directory(BaseDirectory directory, std::string_view identifier) const = 0;
};

}  // namespace tenquill::platform
