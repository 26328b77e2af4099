// A bridge on the headless backend, with one window "main" whose page a test plays:
// it sends scheme requests and posted messages as the page would and reads back what
// the shell evaluated in the page.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bridge/app.hpp"
#include "bridge/bridge.hpp"
#include "bridge/channel.hpp"
#include "bridge/event_bus.hpp"
#include "bridge/event_service.hpp"
#include "bridge/menu_commands.hpp"
#include "config/app_config.hpp"
#include "platform/headless/headless_driver.hpp"
#include "platform/headless/headless_platform.hpp"
#include "support/worker_pool.hpp"

namespace tenquill::testing {

class BridgeHarness {
 public:
  // Admits every call unless a test sets another rule.
  bridge::Authorize authorize = [](const config::CommandCall&) {
    return support::Result<config::Admission>(config::Admission{});
  };

  // Changes the configuration before the bridge is built (for example to enable zoom
  // hot keys on "main").
  std::function<void(config::AppConfig&)> adjust_config;
  // A smaller bound on request bodies and posted messages than the bridge's own.
  std::optional<std::size_t> body_limit;
  // Further windows created after "main", each with a page of its own.
  std::vector<platform::WindowSpec> extra_windows;

  // Runs the loop on this thread and `body` on a test thread; returns when both ended.
  // The bridge carries the core services (path, event, window, webview, app,
  // resources, image, menu, tray, channel) and then `extra_services`, which are
  // initialised first.
  void run(const std::function<void(BridgeHarness&)>& body, const std::vector<bridge::Service*>& extra_services = {});

  // The page side.
  // A call over the scheme, as the page of window `label` makes it.
  std::optional<platform::SchemeResponse> invoke_from(const std::string& label, const std::string& command,
                                                      const std::string& body);
  // A scheme request of `command` with every header the page's bridge sends and no body.
  platform::SchemeRequest scheme_call(const std::string& command, std::string content_type = "application/json") const;
  std::optional<platform::SchemeResponse> invoke_over_scheme(
      const std::string& command, const std::string& body,
      std::vector<std::pair<std::string, std::string>> headers = {}, std::string content_type = "application/json");
  void post_message(const std::string& text);
  // A call on the reply channel of "main", and its answer; none when it was let go unanswered.
  std::optional<std::string> reply_call(const std::string& text);

  // One call over the scheme transport, as the page's client library makes it: whether
  // it resolved, and the reply's JSON value (an error reply's text, for a rejection).
  struct Outcome {
    bool resolved = false;
    support::Json value;
  };
  Outcome call(const std::string& command, const support::Json& arguments = support::Json::object());
  std::vector<std::string> evaluated();
  // Waits until at least `count` statements were evaluated in the page.
  std::vector<std::string> wait_for_evaluations(std::size_t count,
                                                std::chrono::milliseconds timeout = std::chrono::seconds(10));

  const std::string& key() const { return key_; }
  bridge::EventBus& events() { return *events_; }
  platform::headless::HeadlessDriver& driver() { return *driver_; }
  platform::headless::HeadlessPlatform& platform() { return platform_; }
  std::shared_ptr<bridge::ChannelDataQueue> queue() { return queue_; }
  bridge::App& app() { return *app_; }
  // The menu service of the running bridge (inside `run` only).
  bridge::MenuService& menus() { return *menus_; }

 private:
  platform::headless::HeadlessPlatform platform_;
  std::optional<config::AppConfig> config_;
  std::unique_ptr<support::WorkerPool> workers_;
  std::unique_ptr<bridge::EventBus> events_;
  std::unique_ptr<bridge::App> app_;
  std::unique_ptr<bridge::Bridge> bridge_;
  std::unique_ptr<platform::headless::HeadlessDriver> driver_;
  std::shared_ptr<bridge::ChannelDataQueue> queue_ = std::make_shared<bridge::ChannelDataQueue>();
  bridge::MenuService* menus_ = nullptr;
  std::string key_;
};

// The JSON reply of a call: "ok" or "error" and the body parsed. Fails the test on no reply.
struct CallOutcome {
  std::string outcome;
  support::Json value;
  std::string text;  // the raw body
};
CallOutcome call(BridgeHarness& harness, const std::string& command,
                 const support::Json& body = support::Json::object());

// A statement as the shell evaluates it for a document of the harness's page (of
// `origin`): guarded by that origin.
std::string in_page(std::string_view statement, std::string_view origin = "https://app.tenquill.app");

std::string body_text(const platform::SchemeResponse& response);
std::string header(const platform::SchemeResponse& response, const std::string& name);

}  // namespace tenquill::testing
