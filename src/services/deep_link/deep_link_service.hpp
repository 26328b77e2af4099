// Deep-link intake: URLs of the shell's own scheme that the system delivers. Each
// delivery is announced as "deep-link://new-url" (page listeners, then the shell's own)
// and then kept as the current list, which the page can query.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge/service.hpp"

namespace tenquill::services {

inline constexpr const char* kNewUrlEvent = "deep-link://new-url";
inline constexpr const char* kBrowsingWebActivity = "NSUserActivityTypeBrowsingWeb";
inline constexpr const char* kUnsupportedPlatform = "unsupported platform";

class DeepLinkService final : public bridge::Service {
 public:
  // Called on the main thread with the URLs of one announcement.
  using OpenUrlsHandler = std::function<void(const std::vector<std::string>& urls)>;

  DeepLinkService() : Service("deep-link") {}

  // Takes its scheme list from the configuration's "deep-link" settings.
  support::Status init(bridge::App& app) override;
  bool handle_command(bridge::App& app, bridge::Invocation& call) override;

  // Main thread: an open-URLs request. Elements that do not parse are left out.
  void deliver_open_urls(bridge::App& app, const std::vector<std::string>& urls);
  // Main thread: a continued user activity. Returns whether it was handled.
  bool deliver_user_activity(bridge::App& app, const std::string& activity_type,
                             const std::optional<std::string>& webpage_url);

  // Registers `handler` as a native listener of the announcement.
  void subscribe_open_urls(bridge::App& app, OpenUrlsHandler handler);
  // Asks the system to route the configured schemes here at run time. This platform
  // learns them from the application's packaging, so a non-empty list is unsupported.
  support::Status register_configured_schemes() const;

  // Any thread: a copy of the list of the latest delivery; none before the first.
  std::optional<std::vector<std::string>> current_urls() const;

 private:
  void deliver(bridge::App& app, std::vector<std::string> urls);

  std::vector<std::string> schemes_;  // set once in init
  mutable std::mutex current_mutex_;  // guards current_urls_
  std::optional<std::vector<std::string>> current_urls_;
};

}  // namespace tenquill::services
