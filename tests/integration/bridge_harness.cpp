#include "bridge_harness.hpp"

#include <gtest/gtest.h>

#include <condition_variable>

#include "bridge/app_commands.hpp"
#include "bridge/image_commands.hpp"
#include "bridge/menu_commands.hpp"
#include "bridge/path_commands.hpp"
#include "bridge/resources_commands.hpp"
#include "bridge/tray_commands.hpp"
#include "bridge/webview_commands.hpp"
#include "bridge/window_commands.hpp"

namespace tenquill::testing {

void BridgeHarness::run(const std::function<void(BridgeHarness&)>& body,
                        const std::vector<bridge::Service*>& extra_services) {
  config_ = config::build_app_config_for_testing("https://app.tenquill.app/").value();
  if (adjust_config) adjust_config(*config_);
  workers_ = std::make_unique<support::WorkerPool>(4);
  events_ = std::make_unique<bridge::EventBus>(platform_);
  app_ = std::make_unique<bridge::App>(platform_, *config_, *workers_, events_.get());
  auto key = bridge::InvokeKey::generate().value();
  key_ = key.text();
  bridge_ =
      std::make_unique<bridge::Bridge>(*app_, key, bridge::PageScripts::render(key, false, platform_.facts()).value(),
                                       [this](const config::CommandCall& call) { return authorize(call); });
  if (body_limit) bridge_->set_body_limit_for_testing(*body_limit);
  auto resources = std::make_shared<bridge::ResourceTable>();
  bridge::PathService path_service;
  bridge::EventService event_service(*events_);
  bridge::WindowService window_service;
  bridge::WebviewService webview_service;
  bridge::AppService app_service;
  bridge::ResourcesService resources_service(resources);
  bridge::ImageService image_service(resources);
  bridge::MenuService menu_service(resources, queue_, [](const bridge::App&) {
    platform::Menu menu;
    menu.id = "standard";
    platform::MenuItem copy;
    copy.kind = platform::MenuItemKind::predefined;
    copy.action = platform::PredefinedAction::copy;
    copy.text = "Copy";
    platform::MenuItem edit;
    edit.kind = platform::MenuItemKind::submenu;
    edit.text = "Edit";
    edit.children = {copy};
    menu.items = {edit};
    return menu;
  });
  menus_ = &menu_service;
  bridge::TrayService tray_service(resources, queue_, menu_service);
  bridge::ChannelService channel_service(queue_);
  for (bridge::Service* service : std::initializer_list<bridge::Service*>{
           &path_service, &event_service, &window_service, &webview_service, &app_service, &resources_service,
           &image_service, &menu_service, &tray_service, &channel_service}) {
    bridge_->add_service(*service);
  }
  for (auto* service : extra_services) bridge_->add_service(*service);
  for (auto* service : extra_services) {
    auto initialised = service->init(*app_);
    ASSERT_TRUE(initialised.ok()) << service->name() << ": " << initialised.error().message;
  }
  driver_ = std::make_unique<platform::headless::HeadlessDriver>(platform_);

  std::thread tester;
  platform::PlatformHandlers handlers;
  handlers.menu_event = [&](const std::string& id) { menu_service.handle_menu_event(*app_, id); };
  handlers.tray_event = [&](const std::string& id, const platform::TrayEvent& event) {
    tray_service.handle_tray_event(id, event);
  };
  handlers.run_event = [&](const platform::RunEvent& event) {
    if (event.kind != platform::RunEventKind::ready) return;
    platform::WindowSpec window;
    window.label = "main";
    auto created = platform_.create_window(window, bridge_->webview_spec("main", "main", "https://app.tenquill.app/"));
    ASSERT_TRUE(created.ok());
    for (const auto& extra : extra_windows) {
      auto more =
          platform_.create_window(extra, bridge_->webview_spec(extra.label, extra.label, "https://app.tenquill.app/"));
      ASSERT_TRUE(more.ok());
    }
    tester = std::thread([&] {
      body(*this);
      workers_->shutdown();  // finish replies before the loop goes
      platform_.request_exit(0);
    });
  };
  platform_.run(std::move(handlers));
  tester.join();
  menus_ = nullptr;
}

platform::SchemeRequest BridgeHarness::scheme_call(const std::string& command, std::string content_type) const {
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
  request.headers = {{"Content-Type", std::move(content_type)},
                     {"Origin", "https://app.tenquill.app"},
                     {"Tenquill-Callback", "1"},
                     {"Tenquill-Error", "2"},
                     {"Tenquill-Invoke-Key", key_}};
  return request;
}

std::optional<platform::SchemeResponse> BridgeHarness::invoke_over_scheme(
    const std::string& command, const std::string& body, std::vector<std::pair<std::string, std::string>> headers,
    std::string content_type) {
  platform::SchemeRequest request = scheme_call(command, std::move(content_type));
  for (auto& extra : headers) {
    std::erase_if(request.headers, [&](const auto& h) { return h.first == extra.first; });
    request.headers.push_back(std::move(extra));
  }
  request.body = std::vector<std::uint8_t>(body.begin(), body.end());
  return driver_->scheme_request("main", "ipc", std::move(request));
}

std::optional<platform::SchemeResponse> BridgeHarness::invoke_from(const std::string& label, const std::string& command,
                                                                   const std::string& body) {
  platform::SchemeRequest request;
  request.method = "POST";
  request.path = "/" + command;  // test commands need no escaping beyond what the parser decodes
  for (std::size_t at = 0; (at = request.path.find_first_of(":|", at)) != std::string::npos;) {
    request.path.replace(at, 1, request.path[at] == ':' ? "%3A" : "%7C");
  }
  request.url = "ipc://localhost" + request.path;
  request.headers = {{"Content-Type", "application/json"},
                     {"Origin", "https://app.tenquill.app"},
                     {"Tenquill-Callback", "1"},
                     {"Tenquill-Error", "2"},
                     {"Tenquill-Invoke-Key", key_}};
  request.body = std::vector<std::uint8_t>(body.begin(), body.end());
  return driver_->scheme_request(label, "ipc", std::move(request));
}

// A missing reply is recorded as a test failure but does not stop the test; the caller gets an
// empty outcome. The value is filled only from a JSON reply that parses, while the text is kept in
// either case.
CallOutcome call(BridgeHarness& harness, const std::string& command, const support::Json& body) {
  auto response = harness.invoke_over_scheme(command, support::to_json_text(body));
  if (!response) {
    ADD_FAILURE() << command << ": no reply";
    return {};
  }
  CallOutcome outcome;
  outcome.outcome = header(*response, "Tenquill-Response");
  outcome.text = body_text(*response);
  if (header(*response, "Content-Type") == "application/json") {
    auto parsed = support::parse_json(outcome.text);
    if (parsed) outcome.value = *parsed;
  }
  return outcome;
}

void BridgeHarness::post_message(const std::string& text) { driver_->post_page_message("main", text); }

std::optional<std::string> BridgeHarness::reply_call(const std::string& text) {
  return driver_->reply_call("main", text);
}

std::vector<std::string> BridgeHarness::evaluated() {
  auto record = driver_->window("main");
  return record ? record->evaluated : std::vector<std::string>{};
}

// The count is the total since the window's record began, not the number of new scripts, so
// callers add what was there before. On timeout the shorter list is returned without a failure,
// and the caller has to check its size.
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
  // Qualified because the plain name would find this member function. A JSON reply gives its
  // parsed value and a plain text reply gives its text as a JSON string; a body of "null" stays a
  // null value and does not become the string "null".
  CallOutcome answer = testing::call(*this, command, arguments);
  // Text replies (the scheme's own refusals) are kept as their text.
  return Outcome{answer.outcome == "ok", answer.value.is_null() && !answer.text.empty() && answer.text != "null"
                                             ? support::Json(answer.text)
                                             : answer.value};
}

std::string in_page(std::string_view statement, std::string_view origin) {
  return platform::WebView::guarded_for_origin(statement, origin);
}

std::string body_text(const platform::SchemeResponse& response) {
  return std::string(response.body.begin(), response.body.end());
}

// Matches the name with case and takes the first hit. An absent header gives an empty string, the
// same as a header with no value.
std::string header(const platform::SchemeResponse& response, const std::string& name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return {};
}

}  // namespace tenquill::testing
