// The setup routine, run once on the ready event after the configured windows exist.
#pragma once

#include "bridge/app.hpp"
#include "support/result.hpp"

namespace tenquill::services {
class GlobalShortcutService;
}

namespace tenquill::lib {

// The services the setup routine works with, owned by the shell.
struct SetupServices {
  services::GlobalShortcutService* global_shortcut = nullptr;
};

// Main thread. Creates the tray, then registers the toggle shortcut; the first failure
// is returned at once and the later steps do not run.
support::Status run_setup(const bridge::App& app, const SetupServices& services);

}  // namespace tenquill::lib
