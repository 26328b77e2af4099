/*
 * Ties one fixed key combination to toggling the main window. Registration asks the platform who
 * decides on hot keys and takes a synchronous or a callback path, with the same handler on both.
 */
#include "lib/toggle_shortcut.hpp"

#include "lib/main_window.hpp"
#include "support/log.hpp"

namespace tenquill::lib {

services::ParsedShortcut toggle_shortcut() {
  return services::ParsedShortcut::make(services::kModifierShift | services::kModifierSuper, services::KeyCode::KeyM);
}

void handle_toggle_shortcut(const bridge::App& app, const services::ParsedShortcut& /*shortcut*/,
                            const services::ShortcutEvent& event) {
  if (event.state == platform::HotKeyState::pressed) toggle_main_window(app);
}

support::Status register_toggle_shortcut(const bridge::App& app, services::GlobalShortcutService& service) {
  if (app.platform().hot_keys().authority() == platform::HotKeyAuthority::system) {
    return service.register_with_handler(toggle_shortcut(), handle_toggle_shortcut);  // answered at once
  }
  // The callback captures nothing, so it can run long after this function has returned success.
  service.request_with_handler(toggle_shortcut(), handle_toggle_shortcut, [](const support::Status& outcome) {
    if (!outcome) support::log_error(kRunningWithoutToggle + outcome.error().message);
  });
  return {};
}

}  // namespace tenquill::lib
