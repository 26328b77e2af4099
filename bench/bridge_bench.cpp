// Hot paths of the bridge that every call or message passes: parsing a scheme request
// as the engine hands it over (with the Origin header's URL parse on its own), the
// message channel's parse, the reply statement of the message channel, the dispatch
// statement of an event, a channel send on the main thread, and the lookup of a
// command in its service. The authorization
// decision is in acl_bench.cpp, accelerator parsing in accelerator_bench.cpp.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "bridge/app.hpp"
#include "bridge/app_commands.hpp"
#include "bridge/channel.hpp"
#include "bridge/event_bus.hpp"
#include "bridge/menu_commands.hpp"
#include "bridge/path_commands.hpp"
#include "bridge/request.hpp"
#include "bridge/resource_table.hpp"
#include "bridge/responder.hpp"
#include "bridge/tray_commands.hpp"
#include "bridge/window_commands.hpp"
#include "config/app_config.hpp"
#include "platform/headless/headless_platform.hpp"
#include "platform/main_loop.hpp"
#include "platform/window.hpp"
#include "support/url.hpp"
#include "support/worker_pool.hpp"

namespace {

using tenquill::bridge::Bytes;
using tenquill::platform::SchemeRequest;

// The headers the page's invoke sends, in the order the engine lists them, with the
// hosted application's loopback origin.
SchemeRequest version_request(std::string content_type, std::vector<std::uint8_t> body) {
  SchemeRequest request;
  request.method = "POST";
  request.url = "ipc://localhost/plugin%3Aapp%7Cversion";
  request.path = "/plugin%3Aapp%7Cversion";
  request.headers = {{"Origin", "http://127.0.0.1:47615"},
                     {"Content-Type", std::move(content_type)},
                     {"Tenquill-Callback", "3735928559"},
                     {"Tenquill-Error", "1234567890"},
                     {"Tenquill-Invoke-Key", "rQ>5hmS-.x*n!cJ0w@Tz"},
                     {"Accept", "*/*"},
                     {"User-Agent", "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)"}};
  request.body = std::move(body);
  return request;
}

void parse_scheme_request(benchmark::State& state, const char* content_type, std::vector<std::uint8_t> body) {
  const std::size_t size = body.size();
  const SchemeRequest request = version_request(content_type, std::move(body));
  if (!tenquill::bridge::parse_scheme_request(request)) {
    state.SkipWithError("the request does not parse");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(tenquill::bridge::parse_scheme_request(request));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

std::vector<std::uint8_t> text_bytes(std::string_view text) { return {text.begin(), text.end()}; }

BENCHMARK_CAPTURE(parse_scheme_request, empty_json_body, "application/json", text_bytes(""));
BENCHMARK_CAPTURE(parse_scheme_request, listen_arguments, "application/json",
                  text_bytes(R"({"event":"oauth://callback","target":{"kind":"Any"},"handler":123456})"));
BENCHMARK_CAPTURE(parse_scheme_request, raw_64k, "application/octet-stream", std::vector<std::uint8_t>(65536, 7));

// The Origin header's own share: the URL parse of an origin as the engine sends it.
void parse_origin(benchmark::State& state, const char* origin) {
  if (!tenquill::support::Url::parse(origin)) {
    state.SkipWithError("the origin does not parse");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(tenquill::support::Url::parse(origin));
}
BENCHMARK_CAPTURE(parse_origin, loopback_with_port, "http://127.0.0.1:47615");
BENCHMARK_CAPTURE(parse_origin, hosted_https, "https://app.tenquill.app");

// The same call as the message channel posts it (its fields in the client's order,
// with its options) and as the page's bridge hands it to the reply channel.
void parse_channel_message(benchmark::State& state, std::string text) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(tenquill::bridge::parse_channel_message(text, "http://127.0.0.1:47615/"));
  }
}
BENCHMARK_CAPTURE(
    parse_channel_message, message_channel,
    R"({"cmd":"plugin:app|version","callback":3735928559,"error":1234567890,)"
    R"("options":{"customProtocolIpcBlocked":true},"payload":{},"__TENQUILL_INVOKE_KEY__":"rQ>5hmS-.x*n!cJ0w@Tz"})");
BENCHMARK_CAPTURE(parse_channel_message, reply_channel,
                  R"({"cmd":"plugin:app|version","callback":3735928559,"error":1234567890,)"
                  R"("__TENQUILL_INVOKE_KEY__":"rQ>5hmS-.x*n!cJ0w@Tz","payload":{}})");

void run_callback_statement(benchmark::State& state) {
  const tenquill::bridge::Reply reply{tenquill::bridge::Reply::Kind::json, "\"0.1.0\"", {}};
  for (auto _ : state) benchmark::DoNotOptimize(tenquill::bridge::run_callback_statement(3735928559u, reply));
}
BENCHMARK(run_callback_statement);

void event_dispatch_statement(benchmark::State& state) {
  std::vector<std::uint32_t> ids(static_cast<std::size_t>(state.range(0)));
  std::iota(ids.begin(), ids.end(), 1000u);
  const std::string payload = R"("tenquill://auth/callback?code=4/0AeaYSHBq3kX9zT7pLwQe1vN8mR2cF5hJ6dG0sK")";
  for (auto _ : state) benchmark::DoNotOptimize(tenquill::bridge::dispatch_statement("oauth://callback", payload, ids));
}
BENCHMARK(event_dispatch_statement)->Arg(1)->Arg(100);

// A loop whose caller is the main thread, and a web view that only counts what it is
// asked to evaluate: what is left is the channel's own work.
class CurrentThreadLoop final : public tenquill::platform::MainLoop {
 protected:
  bool do_post(Task task) override {
    task();
    return true;
  }
};

class CountingWebView final : public tenquill::platform::WebView {
 public:
  explicit CountingWebView(tenquill::platform::MainLoop& loop) : WebView(loop, "main", {}) {
    document_committed(do_url());
  }
  std::size_t evaluated_bytes = 0;

 protected:
  void do_evaluate_script(const std::string& script) override { evaluated_bytes += script.size(); }
  void do_evaluate_script_for_result(const std::string& script, ScriptDone done) override {
    evaluated_bytes += script.size();
    done(true);
  }
  void do_load_url(const std::string&) override {}
  void do_show_shell_page(const std::string&) override {}
  std::string do_url() const override { return "http://127.0.0.1:47615/"; }
  tenquill::platform::PhysicalPosition do_position() const override { return {}; }
  tenquill::platform::PhysicalSize do_size() const override { return {}; }
};

struct ChannelFixture {
  CurrentThreadLoop loop;
  std::shared_ptr<CountingWebView> webview = std::make_shared<CountingWebView>(loop);
  std::shared_ptr<tenquill::bridge::ChannelDataQueue> queue = std::make_shared<tenquill::bridge::ChannelDataQueue>();
  const tenquill::bridge::ChannelOwner owner{"main", "http://127.0.0.1:47615"};
  tenquill::bridge::Channel channel{3735928559u, webview, queue, owner};
};

void channel_send_json(benchmark::State& state) {
  ChannelFixture fixture;
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::string text = "\"" + std::string(size - 2, 'j') + "\"";
  std::uint32_t fetched = 0;
  for (auto _ : state) {
    fixture.channel.send_json_text(text);
    // A parked message is fetched by the page; take it so the queue stays small.
    if (size >= tenquill::bridge::kMaxDirectJson)
      benchmark::DoNotOptimize(fixture.queue->take(fetched++, fixture.owner));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(channel_send_json)->Arg(64)->Arg(8191)->Arg(8192);

void channel_send_bytes(benchmark::State& state) {
  ChannelFixture fixture;
  const auto size = static_cast<std::size_t>(state.range(0));
  const Bytes bytes(size, 7);
  std::uint32_t fetched = 0;
  for (auto _ : state) {
    fixture.channel.send_bytes(bytes);
    if (size >= tenquill::bridge::kMaxDirectBytes)
      benchmark::DoNotOptimize(fixture.queue->take(fetched++, fixture.owner));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(channel_send_bytes)->Arg(16)->Arg(1023)->Arg(1024);

// A call handed to its service, as the bridge hands an admitted call over: the
// service finds the command by its name and answers. The cases are the first and the
// last command of a small service, commands of the larger ones that fail on their
// first argument (no window, no such resource), so that little beyond the lookup is
// timed, and a name the service does not know.
struct ServiceFixture {
  tenquill::platform::headless::HeadlessPlatform platform;
  tenquill::config::AppConfig config =
      tenquill::config::build_app_config_for_testing("http://127.0.0.1:47615/").value();
  tenquill::support::WorkerPool workers{1};
  tenquill::bridge::App app{platform, config, workers};
  std::shared_ptr<tenquill::bridge::ResourceTable> resources = std::make_shared<tenquill::bridge::ResourceTable>();
  std::shared_ptr<tenquill::bridge::ChannelDataQueue> queue = std::make_shared<tenquill::bridge::ChannelDataQueue>();
  tenquill::bridge::AppService app_service;
  tenquill::bridge::PathService path_service;
  tenquill::bridge::WindowService window_service;
  tenquill::bridge::MenuService menu_service{resources, queue,
                                             [](const tenquill::bridge::App&) { return tenquill::platform::Menu{}; }};
  tenquill::bridge::TrayService tray_service{resources, queue, menu_service};

  tenquill::bridge::Service& service(std::string_view name) {
    for (tenquill::bridge::Service* s : std::initializer_list<tenquill::bridge::Service*>{
             &app_service, &path_service, &window_service, &menu_service, &tray_service}) {
      if (s->name() == name) return *s;
    }
    std::abort();
  }
};

void service_command(benchmark::State& state, const char* service_name, const char* command, const char* body) {
  ServiceFixture fixture;
  tenquill::bridge::Service& service = fixture.service(service_name);
  tenquill::bridge::BridgeRequest request;
  request.body = tenquill::support::parse_json(body).value();
  tenquill::bridge::Invocation call{
      command, std::move(request), {}, "main", "main", tenquill::bridge::Responder([](tenquill::bridge::Reply) {}), {}};
  std::size_t answered = 0;
  for (auto _ : state) {
    call.responder = tenquill::bridge::Responder([&answered](tenquill::bridge::Reply) { ++answered; });
    benchmark::DoNotOptimize(service.handle_command(fixture.app, call));
  }
  if (answered != static_cast<std::size_t>(state.iterations()) && std::string_view(command) != "unknown_command") {
    state.SkipWithError("a call was not answered");
  }
}
BENCHMARK_CAPTURE(service_command, app_version, "app", "version", "{}");
BENCHMARK_CAPTURE(service_command, app_supports_multiple_windows, "app", "supports_multiple_windows", "{}");
BENCHMARK_CAPTURE(service_command, path_basename, "path", "basename", R"({"path":"/a/b.txt"})");
BENCHMARK_CAPTURE(service_command, window_cursor_position, "window", "cursor_position", R"({"label":"none"})");
BENCHMARK_CAPTURE(service_command, menu_set_icon, "menu", "set_icon", R"({"rid":99,"kind":"Icon"})");
BENCHMARK_CAPTURE(service_command, tray_unknown, "tray", "unknown_command", "{}");

}  // namespace
