#include "platform/folder_layouts.hpp"

#include <array>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/user_folders.hpp"
#include "support/path_text.hpp"
#include "support/process_info.hpp"

namespace tenquill::platform {

using support::Error;
using support::join_paths;
using support::normalize_path;
using support::path_is_absolute;
using support::Result;

namespace {

std::string system_name(FolderLayout layout) { return layout == FolderLayout::macos ? "macOS" : "Linux"; }

// For example "the runtime directory does not exist on macOS".
Error missing(BaseDirectory directory, FolderLayout layout) {
  return Error{"the " + std::string(base_directory_name(directory)) + " directory does not exist on " +
               system_name(layout)};
}

// An XDG variable counts only when it holds an absolute path.
std::optional<std::string> absolute_variable(const FolderEnvironment& environment, std::string_view name) {
  // An environment built by hand may have no lookup function, and calling an empty std::function
  // throws; it is treated as having no variables set.
  if (!environment.variable) return std::nullopt;
  auto value = environment.variable(name);
  // A relative value is ignored as if unset, so XDG_CACHE_HOME=cache still gives the default
  // .cache under the home folder.
  if (!value || !path_is_absolute(*value)) return std::nullopt;
  return normalize_path(*value);
}

std::string under(const std::string& folder, std::string_view relative) {
  return join_paths({folder, std::string(relative)});
}

// A user directory from user-dirs.dirs: lines of the form NAME="$HOME/Folder" or
// NAME="/absolute/folder".
std::optional<std::string> user_dir(const FolderEnvironment& environment, std::string_view name) {
  // Reads the whole text and keeps the last usable entry, so a later line for the same name
  // overrides an earlier one. None is returned when there is no text or no line fits, which lets
  // the caller use its default.
  if (!environment.user_dirs) return std::nullopt;
  std::istringstream lines(*environment.user_dirs);
  std::string line;
  std::optional<std::string> found;
  while (std::getline(lines, line)) {
    // The prefix takes in the equals sign and the opening quote and must start the line, so
    // comment lines, indented lines and longer names don't match.
    std::string prefix = std::string(name) + "=\"";
    if (line.rfind(prefix, 0) != 0) continue;
    std::size_t close = line.find('"', prefix.size());
    if (close == std::string::npos) continue;
    std::string value = line.substr(prefix.size(), close - prefix.size());
    if (value.rfind("$HOME", 0) == 0) {
      // Skips the five characters of $HOME and keeps the rest with its slash: with home /home/u,
      // "$HOME/Audio" becomes /home/u/Audio.
      found = normalize_path(environment.home + value.substr(5));
    } else if (path_is_absolute(value)) {
      found = normalize_path(value);
    }
  }
  // Drops a trailing slash, as in "$HOME/", but the size test keeps the root "/" from becoming
  // empty.
  if (found && found->size() > 1 && found->back() == '/') found->pop_back();
  return found;
}

// Builds on the home and executable folders alone; the XDG variables have no effect in this
// layout.
Result<std::string> macos_directory(BaseDirectory directory, const FolderEnvironment& env, std::string_view id) {
  const std::string& home = env.home;
  const std::string support_folder = under(home, "Library/Application Support");
  switch (directory) {
    case BaseDirectory::audio: return under(home, "Music");
    case BaseDirectory::cache: return under(home, "Library/Caches");
    case BaseDirectory::config:
    case BaseDirectory::data:
    case BaseDirectory::local_data: return support_folder;
    case BaseDirectory::document: return under(home, "Documents");
    case BaseDirectory::download: return under(home, "Downloads");
    case BaseDirectory::picture: return under(home, "Pictures");
    case BaseDirectory::public_share: return under(home, "Public");
    case BaseDirectory::video: return under(home, "Movies");
    // The executable sits in Contents/MacOS of the bundle, its resources beside it.
    case BaseDirectory::resource: return join_paths({env.executable_folder, "../Resources"});
    // The three application folders share one path because configuration, data and local data are
    // one folder here: home /Users/u and identifier app give /Users/u/Library/Application
    // Support/app.
    case BaseDirectory::app_config:
    case BaseDirectory::app_data:
    case BaseDirectory::app_local_data: return under(support_folder, id);
    case BaseDirectory::app_cache: return under(under(home, "Library/Caches"), id);
    case BaseDirectory::app_log: return under(under(home, "Library/Logs"), id);
    case BaseDirectory::desktop: return under(home, "Desktop");
    case BaseDirectory::font: return under(home, "Library/Fonts");
    case BaseDirectory::home: return home;
    case BaseDirectory::executable:
    case BaseDirectory::runtime:
    case BaseDirectory::template_files: return missing(directory, FolderLayout::macos);
    case BaseDirectory::temp: break;  // handled by the caller
  }
  return missing(directory, FolderLayout::macos);
}

Result<std::string> xdg_directory(BaseDirectory directory, const FolderEnvironment& env, std::string_view id) {
  const std::string& home = env.home;
  // These three roots are worked out before the switch because several cases build on them: moving
  // XDG_DATA_HOME also moves the application data, the logs and the fonts.
  std::string cache = absolute_variable(env, "XDG_CACHE_HOME").value_or(under(home, ".cache"));
  std::string config = absolute_variable(env, "XDG_CONFIG_HOME").value_or(under(home, ".config"));
  std::string data = absolute_variable(env, "XDG_DATA_HOME").value_or(under(home, ".local/share"));
  // User folders come from the user-dirs.dirs text, then from a default name under home. An
  // environment variable of the same name, such as XDG_MUSIC_DIR, is not consulted.
  auto user = [&](std::string_view name, std::string_view fallback) {
    return user_dir(env, name).value_or(under(home, fallback));
  };
  switch (directory) {
    case BaseDirectory::audio: return user("XDG_MUSIC_DIR", "Music");
    case BaseDirectory::cache: return cache;
    case BaseDirectory::config: return config;
    case BaseDirectory::data:
    case BaseDirectory::local_data: return data;
    case BaseDirectory::document: return user("XDG_DOCUMENTS_DIR", "Documents");
    case BaseDirectory::download: return user("XDG_DOWNLOAD_DIR", "Downloads");
    case BaseDirectory::picture: return user("XDG_PICTURES_DIR", "Pictures");
    case BaseDirectory::public_share: return user("XDG_PUBLICSHARE_DIR", "Public");
    case BaseDirectory::video: return user("XDG_VIDEOS_DIR", "Videos");
    case BaseDirectory::resource: return normalize_path(env.executable_folder);
    case BaseDirectory::app_config: return under(config, id);
    case BaseDirectory::app_data:
    case BaseDirectory::app_local_data: return under(data, id);
    case BaseDirectory::app_cache: return under(cache, id);
    // Logs go inside the application's data folder: home /home/u and identifier app give
    // /home/u/.local/share/app/logs by default.
    case BaseDirectory::app_log: return under(under(data, id), "logs");
    case BaseDirectory::desktop: return user("XDG_DESKTOP_DIR", "Desktop");
    case BaseDirectory::executable: return absolute_variable(env, "XDG_BIN_HOME").value_or(under(home, ".local/bin"));
    case BaseDirectory::font: return under(data, "fonts");
    case BaseDirectory::home: return home;
    // Unlike the other XDG folders this one has no default under home, so without a usable
    // variable the result is an error.
    case BaseDirectory::runtime: {
      auto runtime = absolute_variable(env, "XDG_RUNTIME_DIR");
      if (!runtime) return Error{"the runtime directory is unknown: XDG_RUNTIME_DIR is not set"};
      return *runtime;
    }
    case BaseDirectory::template_files: return user("XDG_TEMPLATES_DIR", "Templates");
    case BaseDirectory::temp: break;  // handled by the caller
  }
  return missing(directory, FolderLayout::xdg);
}

std::string executable_folder() {
  auto executable = support::executable_path();
  // Falls back to the root folder when the executable's path is unknown or empty.
  return executable && !executable->empty() ? support::path_dirname(*executable) : std::string("/");
}

// The variables the layouts read, as they are now.
constexpr std::array<std::string_view, 6> kFolderVariables = {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                                              "XDG_BIN_HOME",   "XDG_RUNTIME_DIR", "TMPDIR"};

}  // namespace

std::string_view base_directory_name(BaseDirectory directory) {
  static constexpr std::array<std::string_view, 23> kNames = {
      "audio",   "cache",   "config",     "data", "local data", "document", "download",       "picture",
      "public",  "video",   "resource",   "temp", "app config", "app data", "app local data", "app cache",
      "app log", "desktop", "executable", "font", "home",       "runtime",  "template"};
  return kNames[static_cast<std::size_t>(directory) - 1];
}

Result<std::string> resolve_base_directory(BaseDirectory directory, const FolderEnvironment& environment,
                                           std::string_view identifier) {
  // Comes before the home check and the layouts, so the temporary folder resolves even when home
  // is unknown. Both layouts share the rule: an absolute TMPDIR, otherwise /tmp.
  if (directory == BaseDirectory::temp) {
    auto tmpdir = environment.variable ? environment.variable("TMPDIR") : std::nullopt;
    std::string folder = tmpdir && path_is_absolute(*tmpdir) ? normalize_path(*tmpdir) : std::string("/tmp");
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
  }
  // The resource folder follows from the executable's folder alone, so it is the other one that
  // resolves without a home. For the rest, an unknown home would yield paths that are not
  // absolute.
  if (directory != BaseDirectory::resource && !path_is_absolute(environment.home)) {
    return Error{"the home directory cannot be determined"};
  }
  return environment.layout == FolderLayout::macos ? macos_directory(directory, environment, identifier)
                                                   : xdg_directory(directory, environment, identifier);
}

FolderEnvironment current_folder_environment(FolderLayout layout) {
  FolderEnvironment environment;
  environment.layout = layout;
  auto home = home_directory();
  environment.home = home ? *home : std::string{};
  environment.executable_folder = executable_folder();
  // The transparent comparator std::less<> lets the lookup below search by string_view without
  // building a string.
  std::map<std::string, std::string, std::less<>> variables;
  // Only the listed names are copied, so a layout that starts reading another variable needs it in
  // kFolderVariables, or it will always look unset.
  for (std::string_view name : kFolderVariables) {
    if (const char* value = std::getenv(std::string(name).c_str())) variables.emplace(name, value);
  }
  // The lambda owns the copied map, so later changes to the process environment don't alter the
  // answers, and copies of the environment carry their own values.
  environment.variable = [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
    auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
  // Must follow the assignment of the lookup function, since absolute_variable goes through it to
  // find the configuration folder. If the file can't be opened, user_dirs stays empty and the user
  // folders take their default names.
  if (layout == FolderLayout::xdg) {
    std::string config = absolute_variable(environment, "XDG_CONFIG_HOME").value_or(environment.home + "/.config");
    std::ifstream file(config + "/user-dirs.dirs");
    if (file) {
      std::ostringstream text;
      text << file.rdbuf();
      environment.user_dirs = text.str();
    }
  }
  return environment;
}

}  // namespace tenquill::platform
