#include "bridge/path_commands.hpp"

#include "bridge/command_target.hpp"
#include "bridge/script_template.hpp"
#include "support/path_text.hpp"
#include "support/process_info.hpp"

namespace tenquill::bridge {

using platform::BaseDirectory;
using support::Error;
using support::join_paths;
using support::Json;
using support::normalize_path;
using support::path_basename;
using support::path_dirname;
using support::path_extname;
using support::path_is_absolute;
using support::resolve_path;
using support::Result;

namespace {

Result<BaseDirectory> directory_argument(const Invocation& call) {
  TENQUILL_TRY_ASSIGN(std::uint32_t number, required_u32(call, "directory"));
  // Both bounds are inclusive. The check comes before the cast, so no enum value outside the known
  // range reaches the folder lookup.
  if (number < platform::kFirstBaseDirectory || number > platform::kLastBaseDirectory) {
    return Error{invalid_args_text("directory", call.command, "unknown base directory " + std::to_string(number))};
  }
  return static_cast<BaseDirectory>(number);
}

}  // namespace

const CommandTable<PathService>& PathService::commands() {
  static const CommandTable<PathService> table = {
      {"join",
       [](PathService&, App&, Invocation& call) -> CommandResult {
         TENQUILL_TRY_ASSIGN(auto paths, required_argument<std::vector<std::string>>(call, "paths"));
         return Json(join_paths(paths));
       }},
      {"resolve",
       [](PathService&, App&, Invocation& call) -> CommandResult {
         TENQUILL_TRY_ASSIGN(auto paths, required_argument<std::vector<std::string>>(call, "paths"));
         std::string working = support::working_directory_utf8();
         if (working.empty()) return Error{"the current working directory cannot be read"};
         return Json(resolve_path(paths, working));
       }},
      {"resolve_directory",
       [](PathService&, App& app, Invocation& call) -> CommandResult {
         TENQUILL_TRY_ASSIGN(auto directory, directory_argument(call));
         TENQUILL_TRY_ASSIGN(auto path, optional_argument<std::string>(call, "path"));
         TENQUILL_TRY_ASSIGN(std::string base,
                             app.platform().folders().base_directory(directory, app.config().identifier));
         if (!path || path->empty()) return Json(base);
         return Json(join_paths({base, *path}));
       }},
      {"normalize",
       [](PathService&, App&, Invocation& call) -> CommandResult {
         TENQUILL_TRY_ASSIGN(std::string path, required_argument<std::string>(call, "path"));
         return Json(normalize_path(path));
       }},
      {"dirname",
       [](PathService&, App&, Invocation& call) -> CommandResult {
         TENQUILL_TRY_ASSIGN(std::string path, required_argument<std::string>(call, "path"));
         return Json(path_dirname(path));
       }},
      {"extname",
       [](PathService&, App&, Invocation& call) -> CommandResult {
         TENQUILL_TRY_ASSIGN(std::string path, required_argument<std::string>(call, "path"));
         return Json(path_extname(path));
       }},
      {"is_absolute",
       [](PathService&, App&, Invocation& call) -> CommandResult {
         TENQUILL_TRY_ASSIGN(std::string path, required_argument<std::string>(call, "path"));
         return Json(path_is_absolute(path));
       }},
      {"basename",
       [](PathService&, App&, Invocation& call) -> CommandResult {
         TENQUILL_TRY_ASSIGN(std::string path, required_argument<std::string>(call, "path"));
         TENQUILL_TRY_ASSIGN(auto ext, optional_argument<std::string>(call, "ext"));
         return Json(path_basename(path, ext));
       }},
  };
  return table;
}

bool PathService::handle_command(App& app, Invocation& call) { return commands().dispatch(*this, app, call); }

std::vector<platform::UserScript> PathService::page_scripts(const App& /*app*/) const {
  auto script = render_script(
      page_script("path_constants"),
      {{"sep", Json(std::string(support::kPathSeparator))}, {"delimiter", Json(std::string(support::kPathDelimiter))}});
  return {platform::UserScript{script ? *script : std::string{}, platform::FrameScope::main_frame_only}};
}

}  // namespace tenquill::bridge
