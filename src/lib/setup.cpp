#include "lib/setup.hpp"

#include "lib/tray.hpp"

namespace tenquill::lib {

support::Status run_setup(const bridge::App& app) {
  if (auto tray = create_tray(app); !tray) return tray;
  return {};
}

}  // namespace tenquill::lib
