// The setup routine, run once on the ready event after the configured windows exist.
#pragma once

#include "bridge/app.hpp"
#include "services/deep_link/deep_link_service.hpp"
#include "support/result.hpp"

namespace tenquill::lib {

// The services the setup routine works with.
struct SetupServices {
  services::DeepLinkService& deep_link;
};

// Main thread. Creates the tray, subscribes the deep-link relay and asks for the
// configured schemes; a failure of the tray is returned at once and the later steps
// do not run.
support::Status run_setup(bridge::App& app, const SetupServices& services);

}  // namespace tenquill::lib
