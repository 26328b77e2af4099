// The application service the page calls ("plugin:app|…"): the configured name,
// version and identifier, the bundle type, the shell's own version and whether more
// windows are possible. Commands run on the main thread and read only constants.
#pragma once

#include <string_view>

#include "bridge/command_table.hpp"
#include "bridge/service.hpp"

namespace tenquill::bridge {

inline constexpr std::string_view kFrameworkVersionCommand = "shell_version";

// The shell's own version, major.minor.patch.
std::string_view shell_version();

class AppService final : public Service {
 public:
  AppService() : Service("app") {}

  bool handle_command(App& app, Invocation& call) override;

 private:
  static const CommandTable<AppService>& commands();
};

}  // namespace tenquill::bridge
