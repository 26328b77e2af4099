// Deep-link intake: URLs of the shell's own scheme that the system delivers. Each
// delivery is announced as "deep-link://new-url" (page listeners, then the shell's own)
// and then kept as the current list, which the page can query.
//
// Where the desktop hands links to a running application as a second launch of its
// program (freedesktop), the links among a second launch's arguments are such a
// delivery too; the relay handles those links itself, so that delivery does not go on
// to the open-URLs handlers. Where schemes are registered at run time, the intake
// registers the configured ones and serves the page's register commands.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge/command_table.hpp"
#include "bridge/service.hpp"
#include "platform/url_scheme_handlers.hpp"

namespace tenquill::services {

inline constexpr const char* kNewUrlEvent = "deep-link://new-url";
inline constexpr const char* kBrowsingWebActivity = "NSUserActivityTypeBrowsingWeb";
inline constexpr const char* kUnsupportedPlatform = "unsupported platform";

class DeepLinkService final : public bridge::Service {
 public:
  // Called on the main thread with the URLs of one announcement.
  using OpenUrlsHandler = std::function<void(const std::vector<std::string>& urls)>;

  DeepLinkService() : Service("deep-link") {}

  // Takes its scheme list from the configuration's "deep-link" settings, and the
  // platform's scheme handlers.
  support::Status init(bridge::App& app) override;
  bool handle_command(bridge::App& app, bridge::Invocation& call) override;

  // Main thread: an open-URLs request. Elements that do not parse are left out.
  void deliver_open_urls(bridge::App& app, const std::vector<std::string>& urls);
  // Main thread: a continued user activity. Returns whether it was handled.
  bool deliver_user_activity(bridge::App& app, const std::string& activity_type,
                             const std::optional<std::string>& webpage_url);

  // Any thread: a second launch's arguments (program path first). Where links come to
  // a running application this way, those of the configured schemes are delivered on
  // the main thread as one open-URLs delivery that skips the open-URLs handlers.
  void deliver_second_launch(bridge::App& app, const std::vector<std::string>& arguments);

  // Registers `handler` as a native listener of the announcement.
  void subscribe_open_urls(bridge::App& app, OpenUrlsHandler handler);
  // Asks the system to route every configured scheme that has no handler yet here.
  // "unsupported platform" where the packaging declares the schemes.
  support::Status register_configured_schemes() const;

  // Any thread: a copy of the list of the latest delivery; none before the first.
  std::optional<std::vector<std::string>> current_urls() const;

 private:
  static const bridge::CommandTable<DeepLinkService>& commands();
  enum class Relay { to_handlers, skip_handlers };
  void deliver(bridge::App& app, std::vector<std::string> urls, Relay relay = Relay::to_handlers);
  // The scheme of the call's "protocol" as the shell spells it, for the page's register,
  // unregister and is_registered: one of the shell's own, with a program to name.
  support::Result<std::string> own_scheme_argument(const bridge::Invocation& call) const;

  // Set once in init.
  std::vector<std::string> schemes_;
  platform::UrlSchemeHandlers* handlers_ = nullptr;
  support::Result<platform::SchemeHandlerProgram> program_{support::Error{"the deep-link service is not initialised"}};
  // Set on the main thread while a delivery that skips the open-URLs handlers is under
  // way; read by those handlers' listener on whichever thread emits.
  std::atomic<bool> skipping_handlers_{false};
  mutable std::mutex current_mutex_;  // guards current_urls_
  std::optional<std::vector<std::string>> current_urls_;
};

}  // namespace tenquill::services
