#include "lib/setup.hpp"

#include "lib/deep_link_relay.hpp"
#include "lib/toggle_shortcut.hpp"
#include "lib/tray.hpp"

namespace tenquill::lib {

support::Status run_setup(bridge::App& app, const SetupServices& services) {
  if (auto tray = create_tray(app); !tray) return tray;
  services.deep_link.subscribe_open_urls(app,
                                         [&app](const std::vector<std::string>& urls) { relay_open_urls(app, urls); });
  // Unsupported where the packaging declares the schemes. Start-up goes on either way.
  support::drop_result(services.deep_link.register_configured_schemes());
  // Last: the toggle shortcut. Whether a refusal ends start-up is the platform's to
  // say; see register_toggle_shortcut.
  if (auto shortcut = register_toggle_shortcut(app, services.global_shortcut); !shortcut) return shortcut;
  return {};
}

}  // namespace tenquill::lib
