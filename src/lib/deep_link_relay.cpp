#include "lib/deep_link_relay.hpp"

#include "bridge/event_bus.hpp"
#include "lib/main_window.hpp"

namespace tenquill::lib {

void handle_deep_link(const bridge::App& app, const std::string& link) {
  focus_main_window(app);
  // The window is already forward; a page that is not listening simply misses the link.
  support::drop_result(app.events().emit(kOAuthCallbackEvent, support::Json(link)));
}

void relay_open_urls(const bridge::App& app, const std::vector<std::string>& urls) {
  for (const auto& url : urls) handle_deep_link(app, url);
}

void relay_second_launch(const bridge::App& app, const std::vector<std::string>& arguments,
                         const std::string& /*working_directory*/) {
  // Done before looking at the arguments, so a launch without any link still raises the window.
  focus_main_window(app);
  for (const auto& argument : arguments) {
    // An argument shorter than the 11-character prefix, such as "tenquill:/", compares unequal and
    // is skipped.
    if (argument.compare(0, kDeepLinkPrefix.size(), kDeepLinkPrefix) == 0) handle_deep_link(app, argument);
  }
}

void handle_second_launch(bridge::App& app, services::DeepLinkService& intake,
                          const std::vector<std::string>& arguments, const std::string& working_directory) {
  relay_second_launch(app, arguments, working_directory);
  intake.deliver_second_launch(app, arguments);
}

}  // namespace tenquill::lib
