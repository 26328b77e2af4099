// A small program on the desktop backend that opens web views with document-start
// scripts, a custom scheme handler and the "ipc" message handler, and reports on
// standard output, one JSON object a line, what reaches the native side. The e2e
// harness serves the pages and checks both what the pages and what the probe saw.
//
// Usage: tenquill_webview_probe PAGE_URL [ARGUMENTS...]
// Two windows, `probe` and `probe-b`, load PAGE_URL with their label in the query;
// both web views share the "ipc" scheme. It also reports the open-URLs event of its
// own launch, registers a few hot keys (with their statuses) and reports their presses
// and releases.
//
// Commands on standard input, one a line, carried out on the input thread (not the
// main thread), so that every query goes through the main loop: "state" reports the
// monitors, the primary monitor, the cursor and each window's and web view's state;
// "show LABEL" and "hide LABEL" show and hide a window; "release" answers the requests
// the handler was asked to hold (header X-Probe-Call: hold); "quit" (or the end of the
// input) exits with status 0. Close requests are let through: the window is destroyed.
#include <cstdio>
#include <iostream>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/os_services.hpp"
#include "platform/platform.hpp"

namespace {

using tenquill::platform::FrameScope;
using tenquill::platform::Platform;
using tenquill::platform::SchemeRequest;
using tenquill::platform::SchemeResponder;
using tenquill::platform::SchemeResponse;
using tenquill::platform::WebView;

std::mutex output_mutex;  // guards standard output
void emit(const nlohmann::json& line) {
  std::lock_guard lock(output_mutex);
  std::cout << line.dump() << std::endl;
}

std::uint32_t fnv1a(const std::vector<std::uint8_t>& bytes) {
  std::uint32_t hash = 2166136261u;
  for (auto byte : bytes) hash = (hash ^ byte) * 16777619u;
  return hash;
}

// JSON text as a JavaScript expression: JSON is a subset of JavaScript, and the
// dump escapes the line separators that would end a string early.
std::string script_value(const nlohmann::json& value) { return value.dump(-1, ' ', true); }

class Probe {
 public:
  explicit Probe(Platform& platform, std::string page) : platform_(platform), page_(std::move(page)) {}

  void on_ready() {
    emit({{"event", "ready"}});
    for (const char* label : {"probe", "probe-b"}) {
      tenquill::platform::WindowSpec window;
      window.label = label;
      window.title = std::string("tenquill probe ") + label;
      window.width = 640;
      window.height = 480;
      tenquill::platform::WebViewSpec webview;
      webview.label = label;
      webview.url = page_ + "?label=" + label;
      webview.scripts = {
          {std::string(platform_.webview_ipc_script()), FrameScope::main_frame_only},
          {"window.__tenquillProbe = { label: " + script_value(label) + ", order: ['start-main-1'] }",
           FrameScope::main_frame_only},
          {"(window.__tenquillProbe = window.__tenquillProbe || { order: [] }).order.push('start-all-2')",
           FrameScope::all_frames},
      };
      std::string owner = label;
      webview.scheme_handlers = {
          {"ipc", [this, owner](std::weak_ptr<WebView>, SchemeRequest request, SchemeResponder responder) {
             on_scheme_request(owner, std::move(request), std::move(responder));
           }}};
      webview.ipc_handler = [this](std::weak_ptr<WebView> view, std::string message, std::string url) {
        on_message(std::move(view), std::move(message), std::move(url));
      };
      auto created = platform_.create_window(window, std::move(webview));
      if (!created) {
        emit({{"event", "error"}, {"message", created.error().message}});
        platform_.abort_loop(3);
        return;
      }
    }
    register_hot_keys();
  }

  // Fn has no key of its own on a PC keyboard, so none on the X server either.
  void register_hot_keys() {
    using namespace tenquill::platform;
    HotKeys& keys = platform_.hot_keys();
    keys.set_handler([](std::uint32_t id, HotKeyState state) {
      emit({{"event", "hot_key"}, {"id", id}, {"state", state == HotKeyState::pressed ? "pressed" : "released"}});
    });
    struct Row {
      const char* name;
      KeyChord chord;
      std::uint32_t id;
    };
    const Row rows[] = {
        {"shift+super+m", {KeyCode::KeyM, kModifierShift | kModifierSuper}, 1},
        {"shift+super+k", {KeyCode::KeyK, kModifierShift | kModifierSuper}, 2},  // the harness holds this grab
        {"shift+super+m again", {KeyCode::KeyM, kModifierShift | kModifierSuper}, 3},
        {"function key", {KeyCode::Fn, 0}, 4},
    };
    for (const Row& row : rows) {
      // Answered at once on X11, through the callback every backend answers with.
      keys.request_hot_key(HotKeyRequest{row.chord, row.id, row.name, {}},
                           [name = row.name, id = row.id](HotKeyAnswer answer) {
                             const char* refusal = "none";
                             if (answer.refusal == HotKeyRefusal::taken) refusal = "taken";
                             if (answer.refusal == HotKeyRefusal::invalid) refusal = "invalid";
                             if (answer.refusal == HotKeyRefusal::failed) refusal = "failed";
                             emit({{"event", "hot_key_registered"}, {"name", name}, {"id", id}, {"refusal", refusal}});
                           });
    }
  }

  // Answers every held request from the calling thread; returns how many there were.
  int release_held() {
    std::vector<SchemeResponder> held;
    {
      std::lock_guard lock(held_mutex_);
      held.swap(held_);
    }
    for (const auto& responder : held) responder.respond(SchemeResponse{200, {{"Content-Type", "text/plain"}}, {}});
    return static_cast<int>(held.size());
  }

  void join() {
    for (auto& worker : workers_) worker.join();
  }

 private:
  void on_scheme_request(const std::string& owner, SchemeRequest request, SchemeResponder responder) {
    nlohmann::json headers = nlohmann::json::array();
    for (const auto& [name, value] : request.headers) headers.push_back({name, value});
    std::vector<std::uint8_t> body =
        request.body.read(std::numeric_limits<std::size_t>::max()).value_or(std::vector<std::uint8_t>{});
    std::string body_text(body.begin(), body.end());
    std::uint32_t checksum = fnv1a(body);
    for (const auto& [name, value] : request.headers) {
      if (name == "X-Probe-Call" && value == "hold") {
        std::lock_guard lock(held_mutex_);
        held_.push_back(std::move(responder));
        emit({{"event", "held"}, {"view", owner}});
        return;
      }
    }
    emit({{"event", "scheme"},
          {"view", owner},
          {"method", request.method},
          {"url", request.url},
          {"path", request.path},
          {"headers", headers},
          {"body_length", body.size()},
          {"body_checksum", checksum},
          {"body", body.size() <= 4096 ? body_text : std::string()}});
    // Answered from another thread, as a command on the worker pool would.
    workers_.emplace_back(
        [owner, request = std::move(request), responder = std::move(responder), checksum, length = body.size()] {
          SchemeResponse response;
          response.status = 200;
          response.headers = {{"Content-Type", "application/json"},
                              {"Access-Control-Allow-Origin", "*"},
                              {"Access-Control-Expose-Headers", "X-Probe-Seen"},
                              {"X-Probe-Seen", request.method + " " + std::to_string(length)},
                              {"X-Probe-Hidden", "not exposed"}};
          nlohmann::json answer = {{"view", owner},
                                   {"method", request.method},
                                   {"path", request.path},
                                   {"bodyLength", length},
                                   {"bodyChecksum", checksum}};
          std::string text = answer.dump();
          response.body.assign(text.begin(), text.end());
          responder.respond(std::move(response));
        });
  }

  void on_message(std::weak_ptr<WebView> view, std::string message, std::string url) {
    emit({{"event", "ipc"}, {"message", message}, {"url", url}});
    if (message == "done") return;
    // Evaluated from another thread: the web view queues it to the main loop.
    workers_.emplace_back([view = std::move(view), message] {
      if (auto live = view.lock()) {
        auto evaluated = live->evaluate_script("window.__probeAck(" + script_value(message) + ")");
        if (!evaluated) emit({{"event", "error"}, {"message", evaluated.error().message}});
      }
    });
  }

  Platform& platform_;
  const std::string page_;
  std::vector<std::thread> workers_;  // main thread
  std::mutex held_mutex_;             // guards held_
  std::vector<SchemeResponder> held_;
};

nlohmann::json to_json(const tenquill::platform::Monitor& monitor) {
  return {{"name", monitor.name ? nlohmann::json(*monitor.name) : nlohmann::json()},
          {"size", {monitor.size.width, monitor.size.height}},
          {"position", {monitor.position.x, monitor.position.y}},
          {"work_area_size", {monitor.work_area_size.width, monitor.work_area_size.height}},
          {"scale_factor", monitor.scale_factor}};
}

// Reports every state the getters read; runs off the main thread.
void report_state(Platform& platform) {
  nlohmann::json state = {{"event", "state"}};
  if (auto monitors = platform.monitors()) {
    state["monitors"] = nlohmann::json::array();
    for (const auto& monitor : *monitors) state["monitors"].push_back(to_json(monitor));
  }
  if (auto primary = platform.primary_monitor(); primary && *primary) state["primary"] = to_json(**primary);
  if (auto cursor = platform.cursor_position()) state["cursor"] = {cursor->x, cursor->y};
  for (const auto& window : platform.windows()) {
    auto now = window->state();
    if (!now) continue;
    nlohmann::json entry = {{"title", now->title},
                            {"visible", now->visible},
                            {"minimized", now->minimized},
                            {"inner_size", {now->inner_size.width, now->inner_size.height}},
                            {"scale_factor", now->scale_factor},
                            {"theme", now->theme == tenquill::platform::Theme::dark ? "dark" : "light"},
                            {"monitor", now->monitor ? to_json(*now->monitor) : nlohmann::json()}};
    if (auto view = platform.webview_by_label(window->label())) {
      auto url = view->url();
      auto size = view->size();
      entry["webview"] = {{"url", url ? *url : ""},
                          {"size", size ? nlohmann::json{size->width, size->height} : nlohmann::json()}};
    }
    state["windows"][window->label()] = entry;
  }
  emit(state);
}

void run_command(Platform& platform, Probe& probe, const std::string& line) {
  if (line == "release") {
    emit({{"event", "released"}, {"count", probe.release_held()}});
    return;
  }
  if (line == "state") {
    report_state(platform);
    return;
  }
  auto space = line.find(' ');
  std::string verb = line.substr(0, space);
  std::string label = space == std::string::npos ? "" : line.substr(space + 1);
  auto window = platform.window_by_label(label);
  if (!window || (verb != "show" && verb != "hide")) {
    emit({{"event", "error"}, {"message", "unknown command: " + line}});
    return;
  }
  auto done = verb == "show" ? window->show() : window->hide();
  if (done && verb == "show") done = window->set_focus();
  emit({{"event", "done"}, {"command", line}, {"ok", done.ok()}});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PAGE_URL [ARGUMENTS...]\n", argv[0]);
    return 2;
  }
  auto platform = tenquill::platform::make_platform();
  Probe probe(*platform, argv[1]);
  tenquill::platform::PlatformHandlers handlers;
  handlers.run_event = [&](const tenquill::platform::RunEvent& event) {
    if (event.kind == tenquill::platform::RunEventKind::ready) probe.on_ready();
  };
  handlers.app_event = [](const tenquill::platform::AppEvent& event) {
    emit({{"event", "open_urls"}, {"urls", event.urls}});
  };
  handlers.window_event = [](tenquill::platform::Window& window, const tenquill::platform::WindowEvent& event) {
    using tenquill::platform::WindowEventKind;
    if (event.kind == WindowEventKind::close_requested || event.kind == WindowEventKind::destroyed) {
      emit({{"event", "window_event"},
            {"label", window.label()},
            {"kind", event.kind == WindowEventKind::destroyed ? "destroyed" : "close_requested"}});
    }
    return tenquill::platform::CloseAction::proceed;
  };
  // The harness ends the probe through standard input; any thread may ask for exit.
  std::thread input([&platform, &probe] {
    std::string line;
    while (std::getline(std::cin, line) && line != "quit") run_command(*platform, probe, line);
    platform->request_exit(0);
  });
  int status = platform->run(std::move(handlers));
  input.join();
  probe.join();
  platform->release_all();
  emit({{"event", "exit"}, {"status", status}});
  return status;
}
