#include "lib/setup.hpp"

#include "lib/toggle_shortcut.hpp"
#include "lib/tray.hpp"

namespace tenquill::lib {

support::Status run_setup(const bridge::App& app, const SetupServices& services) {
  if (auto tray = create_tray(app); !tray) return tray;

  // The deep-link steps come here, before the shortcut.

  // Last: the toggle shortcut. A refusal ends start-up.
  if (services.global_shortcut == nullptr) return support::Error{"the global shortcut service is missing"};
  if (auto shortcut = register_toggle_shortcut(*services.global_shortcut); !shortcut) return shortcut;
  return {};
}

}  // namespace tenquill::lib
