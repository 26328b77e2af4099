#include "lib/setup.hpp"

#include "lib/deep_link_relay.hpp"
#include "lib/toggle_shortcut.hpp"
#include "lib/tray.hpp"
#include "support/log.hpp"

namespace tenquill::lib {

support::Status run_setup(bridge::App& app, const SetupServices& services) {
  if (auto tray = create_tray(app); !tray) return tray;
  services.deep_link.subscribe_open_urls(app, [&app](const std::vector<std::string>& urls) { relay_open_urls(app, urls); });
  // Unsupported here: the packaging declares the scheme. Start-up goes on either way.
  support::drop_result(services.deep_link.register_configured_schemes());
  // Last: the toggle shortcut. Where the system answers at once, a refusal ends
  // start-up; where the desktop binds it for the user, who may refuse, the shell runs
  // on without it and the tray stays the way back to the window.
  if (auto shortcut = register_toggle_shortcut(services.global_shortcut); !shortcut) {
    if (app.platform().hot_keys().authority() == platform::HotKeyAuthority::system) return shortcut;
    support::log_error("running without the toggle shortcut: " + shortcut.error().message);
  }
  return {};
}

}  // namespace tenquill::lib
