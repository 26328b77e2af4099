#include "bridge_harness.hpp"

#include <gtest/gtest.h>

#include <condition_variable>

namespace tenquill::testing {

void BridgeHarness::run(const std::function<void(BridgeHarness&)>& body,
                        const std::vector<bridge::Service*>& extra_services) {
  config_ = config::build_app_config_for_testing("https://app.tenquill.app/").value();
  workers_ = std::make_unique<support::WorkerPool>(4);
  events_ = std::make_unique<bridge::EventBus>(platform_);
  app_ = std::make_unique<bridge::App>(platform_, *config_, *workers_, events_.get());
  auto key = bridge::InvokeKey::generate().value();
  key_ = key.text();
  bridge_ = std::make_unique<bridge::Bridge>(*app_, key, bridge::PageScripts::render(key, false).value(),
                                             [this](const config::CommandCall& call) { return authorize(call); });
  bridge::EventService event_service(*events_);
  bridge::ChannelService channel_service(queue_);
  bridge_->add_service(event_service);
  bridge_->add_service(channel_service);
  for (auto* service : extra_services) bridge_->add_service(*service);
  for (auto* service : extra_services) {
    auto initialised = service->init(*app_);
    ASSERT_TRUE(initialised.ok()) << service->name() << ": " << initialised.error().message;
  }
  driver_ = std::make_unique<platform::headless::HeadlessDriver>(platform_);

  std::thread tester;
  platform::PlatformHandlers handlers;
  handlers.run_event = [&](const platform::RunEvent& event) {
    if (event.kind != platform::RunEventKind::ready) return;
    platform::WindowSpec window;
    window.label = "main";
    auto created = platform_.create_window(window, bridge_->webview_spec("main", "main", "https://app.tenquill.app/"));
    ASSERT_TRUE(created.ok());
    tester = std::thread([&] {
      body(*this);
      workers_->shutdown();  // finish replies before the loop goes
      platform_.request_exit(0);
    });
  };
  platform_.run(std::move(handlers));
  tester.join();
}

std::optional<platform::SchemeResponse> BridgeHarness::invoke_over_scheme(
    const std::string& command, const std::string& body, std::vector<std::pair<std::string, std::string>> headers,
    std::string content_type) {
  platform::SchemeRequest request;
  request.method = "POST";
  std::string encoded;
  for (char c : command) {
    if (c == ':' || c == '|' || c == '%' || c == ' ') {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
      encoded += hex;
    } else {
      encoded += c;
    }
  }
  request.path = "/" + encoded;
  request.url = "ipc://localhost" + request.path;
  request.headers = {{"Content-Type", content_type}, {"Origin", "https://app.tenquill.app"},
                     {"Tenquill-Callback", "1"}, {"Tenquill-Error", "2"}, {"Tenquill-Invoke-Key", key_}};
  for (auto& extra : headers) {
    std::erase_if(request.headers, [&](const auto& h) { return h.first == extra.first; });
    request.headers.push_back(std::move(extra));
  }
  request.body.assign(body.begin(), body.end());
  return driver_->scheme_request("main", "ipc", std::move(request));
}

void BridgeHarness::post_message(const std::string& text) { driver_->post_page_message("main", text); }

std::vector<std::string> BridgeHarness::evaluated() {
  auto record = driver_->window("main");
  return record ? record->evaluated : std::vector<std::string>{};
}

std::vector<std::string> BridgeHarness::wait_for_evaluations(std::size_t count, std::chrono::milliseconds timeout) {
  // Evaluations come from worker threads through the loop; poll the loop, which is
  // itself the synchronisation point, until they are there or time runs out.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    auto now = evaluated();
    if (now.size() >= count || std::chrono::steady_clock::now() > deadline) return now;
    std::this_thread::yield();
  }
}

BridgeHarness::Outcome BridgeHarness::call(const std::string& command, const support::Json& arguments) {
  auto response = invoke_over_scheme(command, arguments.dump());
  if (!response) return Outcome{false, support::Json("no reply in time")};
  bool ok = header(*response, "Tenquill-Response") == "ok";
  auto parsed = support::Json::parse(body_text(*response), nullptr, false);
  return Outcome{ok, parsed.is_discarded() ? support::Json(body_text(*response)) : parsed};
}

std::string body_text(const platform::SchemeResponse& response) {
  return std::string(response.body.begin(), response.body.end());
}

std::string header(const platform::SchemeResponse& response, const std::string& name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return {};
}

}  // namespace tenquill::testing
