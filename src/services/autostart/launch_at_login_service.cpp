#include "services/autostart/launch_at_login_service.hpp"

#include "bridge/command_target.hpp"
#include "support/file_paths.hpp"
#include "support/process_info.hpp"

namespace tenquill::services {

using support::Error;
using support::Result;
using support::Status;

namespace {

constexpr const char* kServiceName = "autostart";

Error not_set_up() { return Error{"launch at login is not set up"}; }

}  // namespace

// An empty `executable_path` is replaced by the system's lookup, so `init` can call the member
// without testing it.
LaunchAtLoginService::LaunchAtLoginService(LauncherKind kind, std::vector<std::string> extra_arguments,
                                           ExecutablePath executable_path)
    : Service(kServiceName),
      kind_(kind),
      extra_arguments_(std::move(extra_arguments)),
      executable_path_(executable_path ? std::move(executable_path) : ExecutablePath(support::executable_path)) {}

Status LaunchAtLoginService::init(bridge::App& app) {
  if (kind_ != LauncherKind::launch_agent) {
    return Error{"login items made by scripting are not available: only the launch agent is"};
  }
  auto executable = executable_path_();
  if (!executable) return Error{"cannot find the running executable: " + executable.error().message};
  auto canonical = support::canonical_path(*executable);
  if (!canonical)
    return Error{"cannot resolve the running executable `" + *executable + "`: " + canonical.error().message};
  application_path_ = std::move(canonical).value();
  application_name_ = app.config().package.name;
  login_items_ = &app.platform().login_items();
  return {};
}

Status LaunchAtLoginService::enable() const {
  if (!login_items_) return not_set_up();
  // Tested on each call, since the file can be moved or deleted after `init`.
  if (!support::path_exists(application_path_)) return Error{"app path doesn't exist: " + application_path_};
  if (!support::is_absolute_path(application_path_)) return Error{"app path is not absolute: " + application_path_};
  platform::LoginItem item{application_name_, {application_path_}};
  item.command_line.insert(item.command_line.end(), extra_arguments_.begin(), extra_arguments_.end());
  return login_items_->enable(item);
}

// Needs only the name, so the entry can be removed even when the program's file is gone.
Status LaunchAtLoginService::disable() const {
  if (!login_items_) return not_set_up();
  return login_items_->disable(application_name_);
}

Result<bool> LaunchAtLoginService::is_enabled() const {
  if (!login_items_) return not_set_up();
  return login_items_->is_enabled(application_name_);
}

const bridge::CommandTable<LaunchAtLoginService>& LaunchAtLoginService::commands() {
  using bridge::CommandResult;
  using bridge::Invocation;
  using bridge::RunsOn;
  static const bridge::CommandTable<LaunchAtLoginService> table = {
      {"enable",
       [](LaunchAtLoginService& s, bridge::App&, Invocation&) -> CommandResult {
         TENQUILL_TRY(s.enable());
         return support::Json(nullptr);
       },
       RunsOn::workers},
      {"disable",
       [](LaunchAtLoginService& s, bridge::App&, Invocation&) -> CommandResult {
         TENQUILL_TRY(s.disable());
         return support::Json(nullptr);
       },
       RunsOn::workers},
      {"is_enabled",
       [](LaunchAtLoginService& s, bridge::App&, Invocation&) -> CommandResult {
         TENQUILL_TRY_ASSIGN(bool enabled, s.is_enabled());
         return support::Json(enabled);
       },
       RunsOn::workers},
  };
  return table;
}

bool LaunchAtLoginService::handle_command(bridge::App& app, bridge::Invocation& call) {
  return commands().dispatch(*this, app, call);
}

}  // namespace tenquill::services
