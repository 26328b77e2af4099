// The relay of deep links to the page: every link brings the main window forward and
// then reaches the page as "oauth://callback" with the link as a JSON string.
#pragma once

#include <string>
#include <vector>

#include "bridge/app.hpp"
#include "services/deep_link/deep_link_service.hpp"

namespace tenquill::lib {

inline constexpr const char* kOAuthCallbackEvent = "oauth://callback";
inline constexpr std::string_view kDeepLinkPrefix = "tenquill://";

// Any thread: focus the main window, then a plain emit; an emit failure is dropped.
void handle_deep_link(const bridge::App& app, const std::string& link);

// Main thread: every URL of one announcement, in order.
void relay_open_urls(const bridge::App& app, const std::vector<std::string>& urls);

// A worker thread: a later launch's arguments. Focuses once, then relays every
// argument that starts with the scheme prefix (byte for byte), unchanged.
void relay_second_launch(const bridge::App& app, const std::vector<std::string>& arguments,
                         const std::string& working_directory);

// A worker thread: a later launch as the single-instance guard hands it over. The
// relay's second-launch handler, then the intake's share: where the desktop hands a
// running application its links this way, they are an open-URLs delivery too.
void handle_second_launch(bridge::App& app, services::DeepLinkService& intake,
                          const std::vector<std::string>& arguments, const std::string& working_directory);

}  // namespace tenquill::lib
