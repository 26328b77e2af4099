#include "bridge/app_commands.hpp"

#include "bridge/command_table.hpp"
#include "support/json.hpp"

#ifndef TENQUILL_SHELL_VERSION
#error "TENQUILL_SHELL_VERSION must be defined by the build"
#endif

namespace tenquill::bridge {

using support::Json;

std::string_view shell_version() { return TENQUILL_SHELL_VERSION; }

// register_listener and remove_listener belong to other platforms: not found here.
const CommandTable<AppService>& AppService::commands() {
  static const CommandTable<AppService> table = {
      {"version",
       [](AppService&, App& app, Invocation&) -> CommandResult {
         const config::AppConfig& config = app.config();
         return Json(config.version.value_or(config.package.version.to_string()));
       }},
      {"name",
       [](AppService&, App& app, Invocation&) -> CommandResult {
         const config::AppConfig& config = app.config();
         return Json(config.product_name.value_or(config.package.name));
       }},
      {"identifier", [](AppService&, App& app, Invocation&) -> CommandResult { return Json(app.config().identifier); }},
      {"bundle_type",
       [](AppService&, App& app, Invocation&) -> CommandResult {
         auto format = app.platform().package_format();
         return format ? Json(*format) : Json(nullptr);
       }},
      {kFrameworkVersionCommand,
       [](AppService&, App&, Invocation&) -> CommandResult { return Json(std::string(shell_version())); }},
      {"supports_multiple_windows", [](AppService&, App&, Invocation&) -> CommandResult { return Json(true); }},
  };
  return table;
}

bool AppService::handle_command(App& app, Invocation& call) { return commands().dispatch(*this, app, call); }

}  // namespace tenquill::bridge
