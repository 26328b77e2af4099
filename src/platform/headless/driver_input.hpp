// Drives a headless shell process from outside. When TENQUILL_HEADLESS_DRIVER names a
// Unix socket, the process connects to it at start-up and serves one command per line,
// answering each with one line of JSON. Lines sent before "start" configure the
// platform before the loop runs; "start" lets start-up go on.
//
// Commands: ready (waits until the ready event was handled); sync; window LABEL; tray ID; app-menu; close LABEL; dock;
// menu ID; tray-click ID left|right; open-urls URL...; hot-key CODE MODIFIERS pressed|released; destroy LABEL; minimize
// LABEL; other-app; exit STATUS; refuse-windows TEXT; refuse-menus TEXT; refuse-trays TEXT; refuse-hot-keys STATUS;
// start.
#pragma once

#include <memory>

#include "platform/headless/headless_platform.hpp"

namespace tenquill::platform::headless {

// Connects when the environment names a socket; does nothing otherwise.
void attach_driver_input_from_environment(HeadlessPlatform& platform);

}  // namespace tenquill::platform::headless
