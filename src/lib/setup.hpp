// The setup routine, run once on the ready event after the configured windows exist.
#pragma once

#include "bridge/app.hpp"
#include "services/deep_link/deep_link_service.hpp"
#include "services/global_shortcut/global_shortcut_service.hpp"
#include "support/result.hpp"

namespace tenquill::lib {

// The services the setup routine works with.
struct SetupServices {
  services::DeepLinkService& deep_link;
  services::GlobalShortcutService& global_shortcut;
};

// Main thread. Creates the tray, subscribes the deep-link relay, asks for the
// configured schemes, and registers the toggle shortcut last; a failure of the tray, or
// of the shortcut where the application owns its global keys, is returned at once and
// the later steps do not run.
support::Status run_setup(bridge::App& app, const SetupServices& services);

}  // namespace tenquill::lib
