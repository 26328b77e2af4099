#include "services/deep_link/deep_link_service.hpp"

#include <algorithm>

#include "bridge/event_bus.hpp"
#include "support/ascii.hpp"
#include "support/file_paths.hpp"
#include "support/log.hpp"
#include "support/process_info.hpp"
#include "support/url.hpp"

namespace tenquill::services {

using support::Error;
using support::Json;
using support::Result;

namespace {

// The program the desktop starts with a link: this one.
Result<platform::SchemeHandlerProgram> this_program(const bridge::App& app) {
  auto executable = support::executable_path();
  if (!executable) return Error{"cannot find the running executable: " + executable.error().message};
  auto canonical = support::canonical_path(*executable);
  if (!canonical)
    return Error{"cannot resolve the running executable `" + *executable + "`: " + canonical.error().message};
  return platform::SchemeHandlerProgram{app.config().identifier, app.config().package.name,
                                        std::move(canonical).value()};
}

}  // namespace

support::Status DeepLinkService::init(bridge::App& app) {
  schemes_ = app.config().deep_link_desktop_schemes();
  handlers_ = &app.platform().url_scheme_handlers();
  // A program that cannot be found fails the registrations, not start-up.
  program_ = this_program(app);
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

void DeepLinkService::deliver_second_launch(bridge::App& app, const std::vector<std::string>& arguments) {
  // The instance socket is served from before this service's own start-up, so a launch
  // can arrive while it is still being set up: everything is read on the main thread,
  // whose queued work runs only once start-up is over.
  bool posted = app.platform().main_loop().post([this, &app, arguments]() {
    if (handlers_ == nullptr || handlers_->link_arrival() != platform::LinkArrival::second_launch) return;
    std::vector<std::string> links;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
      auto url = support::Url::parse(arguments[i]);
      if (url && std::find(schemes_.begin(), schemes_.end(), url->scheme()) != schemes_.end()) {
        links.push_back(url->href());
      }
    }
    if (links.empty()) return;  // nothing was opened: the current list stays
    deliver(app, std::move(links), Relay::skip_handlers);
  });
  (void)posted;  // a loop that ended takes the delivery with it, as it does the relay's emits
}

void DeepLinkService::deliver(bridge::App& app, std::vector<std::string> urls, Relay relay) {
  Json payload = urls;
  skipping_handlers_ = relay == Relay::skip_handlers;
  // A failed announcement does not keep the list from being stored.
  support::drop_result(app.events().emit(kNewUrlEvent, payload));
  skipping_handlers_ = false;
  std::lock_guard lock(current_mutex_);
  current_urls_ = std::move(urls);
}

void DeepLinkService::subscribe_open_urls(bridge::App& app, OpenUrlsHandler handler) {
  platform::MainLoop& loop = app.platform().main_loop();
  app.events().listen_native(kNewUrlEvent,
                             [this, &loop, handler = std::move(handler)](const bridge::NativeEvent& event) {
                               // Inside `deliver` on the main thread; another emitter of the name may run elsewhere.
                               if (skipping_handlers_.load() && loop.is_main_thread()) return;
                               auto parsed = support::parse_json(event.payload_json);
                               if (!parsed || !parsed->is_array())
                                 return;  // only another emitter of the name could send this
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
  if (handlers_ == nullptr || !handlers_->registers_at_run_time()) return Error{kUnsupportedPlatform};
  if (!program_) return program_.error();
  for (const auto& scheme : schemes_) {
    auto registered = handlers_->register_if_unhandled(scheme, *program_);
    if (!registered) return std::move(registered).take_error();
  }
  return {};
}

std::optional<std::vector<std::string>> DeepLinkService::current_urls() const {
  std::lock_guard lock(current_mutex_);
  return current_urls_;
}

Result<std::string> DeepLinkService::own_scheme_argument(const bridge::Invocation& call) const {
  TENQUILL_TRY_ASSIGN(auto protocol, bridge::read_argument<std::string>(call, "protocol", true));
  if (handlers_ == nullptr || !handlers_->registers_at_run_time()) return Error{kUnsupportedPlatform};
  // Only the shell's own schemes: a page must not make the shell the handler of the
  // web's schemes or another application's.
  const std::string& asked = *protocol;  // required, so present
  auto own = std::find_if(schemes_.begin(), schemes_.end(), [&](const std::string& scheme) {
    return support::equals_ignoring_ascii_case(scheme, asked);
  });
  if (own == schemes_.end()) return Error{"the scheme `" + asked + "` is not one of the shell's URL schemes"};
  if (!program_) return Error{program_.error().message};
  return *own;
}

const bridge::CommandTable<DeepLinkService>& DeepLinkService::commands() {
  using bridge::CommandResult;
  using bridge::Invocation;
  using bridge::RunsOn;
  static const bridge::CommandTable<DeepLinkService> table = {
      {"get_current",
       [](DeepLinkService& s, bridge::App&, Invocation&) -> CommandResult {
         auto current = s.current_urls();
         return current ? Json(*current) : Json(nullptr);
       },
       RunsOn::workers},
      {"register",
       [](DeepLinkService& s, bridge::App&, Invocation& call) -> CommandResult {
         TENQUILL_TRY_ASSIGN(std::string scheme, s.own_scheme_argument(call));
         TENQUILL_TRY(s.handlers_->register_handler(scheme, *s.program_));
         return Json(nullptr);
       },
       RunsOn::workers},
      {"unregister",
       [](DeepLinkService& s, bridge::App&, Invocation& call) -> CommandResult {
         TENQUILL_TRY_ASSIGN(std::string scheme, s.own_scheme_argument(call));
         TENQUILL_TRY(s.handlers_->unregister_handler(scheme, s.program_->identifier));
         return Json(nullptr);
       },
       RunsOn::workers},
      {"is_registered",
       [](DeepLinkService& s, bridge::App&, Invocation& call) -> CommandResult {
         TENQUILL_TRY_ASSIGN(std::string scheme, s.own_scheme_argument(call));
         TENQUILL_TRY_ASSIGN(bool registered, s.handlers_->is_registered(scheme, *s.program_));
         return Json(registered);
       },
       RunsOn::workers},
  };
  return table;
}

bool DeepLinkService::handle_command(bridge::App& app, bridge::Invocation& call) {
  return commands().dispatch(*this, app, call);
}

}  // namespace tenquill::services
