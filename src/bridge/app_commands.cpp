/*
 * Answers the page's questions about the application by comparing the command name with a fixed
 * list. A known name resolves the call's responder at once from the configuration, the platform or
 * a build constant, and returns true; any other returns false with the responder untouched.
 */
#include "bridge/app_commands.hpp"

#include "support/json.hpp"

#ifndef TENQUILL_SHELL_VERSION
#error "TENQUILL_SHELL_VERSION must be defined by the build"
#endif

namespace tenquill::bridge {

using support::Json;

std::string_view shell_version() { return TENQUILL_SHELL_VERSION; }

bool AppService::handle_command(App& app, Invocation& call) {
  const std::string& command = call.command;
  const config::AppConfig& config = app.config();
  // register_listener and remove_listener belong to other platforms: not found here.
  if (command == "version") {
    // The configured version wins; the package's is the fallback, though its text is built either
    // way.
    call.responder.resolve(config.version.value_or(config.package.version.to_string()));
  } else if (command == "name") {
    call.responder.resolve(config.product_name.value_or(config.package.name));
  } else if (command == "identifier") {
    call.responder.resolve(config.identifier);
  } else if (command == "bundle_type") {
    auto format = app.platform().package_format();
    // No known format is still a success, answered with null.
    format ? call.responder.resolve(*format) : call.responder.resolve(nullptr);
  } else if (command == kFrameworkVersionCommand) {
    call.responder.resolve(std::string(shell_version()));
  } else if (command == "supports_multiple_windows") {
    call.responder.resolve(true);
  } else {
    return false;
  }
  return true;
}

}  // namespace tenquill::bridge
