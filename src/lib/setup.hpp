// The setup routine, run once on the ready event after the configured windows exist.
#pragma once

#include "bridge/app.hpp"
#include "support/result.hpp"

namespace tenquill::lib {

// Main thread. Creates the tray; the first failure is returned at once and the later
// steps do not run.
support::Status run_setup(const bridge::App& app);

}  // namespace tenquill::lib
