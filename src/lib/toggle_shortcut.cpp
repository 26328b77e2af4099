#include "lib/toggle_shortcut.hpp"

#include <memory>
#include <optional>

#include "lib/main_window.hpp"
#include "support/log.hpp"

namespace tenquill::lib {

services::ParsedShortcut toggle_shortcut() {
  return services::ParsedShortcut::make(services::kModifierShift | services::kModifierSuper, services::KeyCode::KeyM);
}

std::string toggle_shortcut_description(const bridge::App& app) {
  return "Show or hide " + app.config().product_name.value_or("tenquill");
}

void handle_toggle_shortcut(const bridge::App& app, const services::ParsedShortcut& /*shortcut*/,
                            const services::ShortcutEvent& event) {
  if (event.state == platform::HotKeyState::pressed) toggle_main_window(app);
}

support::Status register_toggle_shortcut(const bridge::App& app, services::GlobalShortcutService& service) {
  // The answer may come before the request returns; `at_once` tells the two apart.
  struct Answer {
    bool returned = false;
    std::optional<support::Status> at_once;
  };
  auto answer = std::make_shared<Answer>();
  service.request_with_handler(
      toggle_shortcut(), handle_toggle_shortcut,
      [answer](const support::Status& outcome) {
        if (!answer->returned) {
          answer->at_once = outcome;
        } else if (!outcome) {
          support::log_error(kRunningWithoutToggle + outcome.error().message);
        }
      },
      toggle_shortcut_description(app));
  answer->returned = true;
  if (!answer->at_once || *answer->at_once) return {};
  if (app.platform().facts().global_keys == platform::GlobalKeysOwner::application) return *answer->at_once;
  support::log_error(kRunningWithoutToggle + answer->at_once->error().message);
  return {};
}

}  // namespace tenquill::lib
