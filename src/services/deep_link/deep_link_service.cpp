#include "services/deep_link/deep_link_service.hpp"

#include "bridge/event_bus.hpp"
#include "support/log.hpp"
#include "support/url.hpp"

namespace tenquill::services {

using support::Json;

support::Status DeepLinkService::init(bridge::App& app) {
  schemes_ = app.config().deep_link_desktop_schemes();
  return {};
}

void DeepLinkService::deliver_open_urls(bridge::App& app, const std::vector<std::string>& urls) {
  std::vector<std::string> parsed;
  parsed.reserve(urls.size());
  for (const auto& text : urls) {
    if (auto url = support::Url::parse(text)) parsed.push_back(url->href());
  }
  deliver(app, std::move(parsed));
}

bool DeepLinkService::deliver_user_activity(bridge::App& app, const std::string& activity_type,
                                            const std::optional<std::string>& webpage_url) {
  if (activity_type != kBrowsingWebActivity) return false;
  if (!webpage_url || webpage_url->empty()) {
    support::log_error("a continued web activity carried no URL");
    return false;
  }
  auto url = support::Url::parse(*webpage_url);
  if (!url) {
    // The URL may carry secrets of the link; the log names only the failure.
    support::log_error("a continued web activity carried a URL that does not parse");
    return false;
  }
  deliver(app, {url->href()});
  return true;
}

void DeepLinkService::deliver(bridge::App& app, std::vector<std::string> urls) {
  Json payload = urls;
  // A failed announcement does not keep the list from being stored.
  support::drop_result(app.events().emit(kNewUrlEvent, payload));
  std::lock_guard lock(current_mutex_);
  current_urls_ = std::move(urls);
}

void DeepLinkService::subscribe_open_urls(bridge::App& app, OpenUrlsHandler handler) {
  app.events().listen_native(kNewUrlEvent, [handler = std::move(handler)](const bridge::NativeEvent& event) {
    auto parsed = support::parse_json(event.payload_json);
    if (!parsed || !parsed->is_array()) return;  // only another emitter of the name could send this
    std::vector<std::string> urls;
    for (const auto& element : *parsed) {
      if (!element.is_string()) return;
      urls.push_back(element.get<std::string>());
    }
    handler(urls);
  });
}

support::Status DeepLinkService::register_configured_schemes() const {
  if (schemes_.empty()) return {};
  return support::Error{kUnsupportedPlatform};
}

std::optional<std::vector<std::string>> DeepLinkService::current_urls() const {
  std::lock_guard lock(current_mutex_);
  return current_urls_;
}

bool DeepLinkService::handle_command(bridge::App& app, bridge::Invocation& call) {
  const std::string& command = call.command;
  bool takes_protocol = command == "register" || command == "unregister" || command == "is_registered";
  if (command != "get_current" && !takes_protocol) return false;
  bool posted = app.workers().post([this, call, takes_protocol] {
    if (takes_protocol) {
      auto protocol = bridge::read_argument<std::string>(call, "protocol", true);
      if (!protocol) return call.responder.reject_message(protocol.error().message);
      return call.responder.reject_message(kUnsupportedPlatform);
    }
    auto current = current_urls();
    call.responder.resolve(current ? Json(*current) : Json(nullptr));
  });
  if (!posted) call.responder.reject_message("the shell is shutting down");
  return true;
}

}  // namespace tenquill::services
