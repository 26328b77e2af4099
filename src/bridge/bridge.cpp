#include "bridge/bridge.hpp"

#include <cstdio>
#include <utility>

#include "bridge/script_template.hpp"

namespace tenquill::bridge {

using platform::SchemeResponse;
using support::Json;

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

SchemeResponse text_response(int status, std::string_view text) {
  SchemeResponse response;
  response.status = status;
  response.headers.emplace_back("Content-Type", "text/plain");
  response.body.assign(text.begin(), text.end());
  add_cors_headers(response);
  return response;
}

// Of what a sender sent as its key, the log shows this much: a key is 20 characters,
// and a page may send megabytes in its place.
constexpr std::size_t kMaxLoggedKey = 64;

void write_key_mismatch(std::string_view received) {
  // The process key is a secret: the line names the field and shows only what was sent.
  std::string line = std::string(kInvokeKeyField) + " did not match the process key; received " +
                     support::json_string_literal(received.substr(0, kMaxLoggedKey));
  if (received.size() > kMaxLoggedKey) line += " (cut from " + std::to_string(received.size()) + " bytes)";
  line += "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// What a request left unanswered finally gets: no body and no outcome header, so the
// page learns nothing from it, but readable across origins like every answer here.
SchemeResponse late_answer() {
  SchemeResponse response;
  response.status = 204;
  add_cors_headers(response);
  return response;
}

}  // namespace

Bridge::Bridge(App& app, InvokeKey key, PageScripts scripts, Authorize authorize)
    : app_(app), key_(std::move(key)), scripts_(std::move(scripts)), authorize_(std::move(authorize)) {}

void Bridge::add_service(Service& service) { services_.push_back(&service); }

Service* Bridge::find_service(std::string_view name) const {
  for (Service* service : services_) {
    if (service->name() == name) return service;
  }
  return nullptr;
}

platform::WebViewSpec Bridge::webview_spec(const std::string& label, const std::string& window_label,
                                           std::string url) const {
  // The services' page scripts, in their fixed order.
  std::vector<platform::UserScript> service_scripts;
  for (std::string_view name : {"opener", "path", "event", "window", "webview"}) {
    if (Service* service = find_service(name)) {
      for (auto& script : service->page_scripts(app_)) service_scripts.push_back(std::move(script));
    }
  }
  platform::WebViewSpec spec;
  spec.label = label;
  spec.url = std::move(url);
  const config::WindowConfig* window = app_.config().window(window_label);
  // Web data is the application's own, kept across restarts unless the window is incognito.
  spec.data_store.name = app_.config().identifier;
  if (window != nullptr && window->incognito) spec.data_store.persistence = platform::WebDataPersistence::ephemeral;
  if (window != nullptr && window->devtools.value_or(false)) spec.developer_tools = platform::DeveloperTools::on;
  std::optional<std::string> zoom;
  if (window != nullptr && window->zoom_hotkeys_enabled) zoom = scripts_.zoom_hotkeys_script();
  spec.scripts = scripts_.script_set(app_.platform().webview_ipc_script(), window_label, label, service_scripts, zoom);
  Bridge* self = const_cast<Bridge*>(this);  // handlers run later, on the main thread, against this bridge
  spec.scheme_handlers.emplace_back(std::string(kIpcScheme),
                                    [self](std::weak_ptr<platform::WebView> webview, platform::SchemeRequest request,
                                           platform::SchemeResponder responder) {
                                      self->handle_scheme_request(webview, std::move(request), std::move(responder));
                                    });
  spec.scheme_handlers.emplace_back(
      std::string(config::kAppScheme),
      [](std::weak_ptr<platform::WebView>, platform::SchemeRequest, platform::SchemeResponder responder) {
        // The embedded asset table is empty: every path is unknown.
        responder.respond(text_response(404, "asset not found"));
      });
  spec.ipc_handler = [self](std::weak_ptr<platform::WebView> webview, std::string message, std::string page_url) {
    self->handle_channel_message(webview, message, page_url);
  };
  spec.reply_channel =
      platform::ReplyChannelSpec{std::string(kReplyCallEvent), std::string(kReplyAnswerEvent),
                                 [self](std::weak_ptr<platform::WebView> webview, std::string message,
                                        std::string origin, platform::ReplyResponder responder) {
                                   self->handle_reply_call(webview, message, origin, std::move(responder));
                                 }};
  spec.extra_mouse_button_handler = [self](std::weak_ptr<platform::WebView> webview,
                                           const platform::ExtraMouseButtonEvent& event) {
    self->handle_extra_mouse_button(webview, event);
  };
  return spec;
}

std::string extra_mouse_button_statement(const platform::ExtraMouseButtonEvent& event, double screen_x,
                                         double screen_y) {
  static const StatementTemplate kMouseButton("mouse_button");
  static const StatementTemplate kHistoryStep("history_step");
  auto number = [](double value) { return support::to_json_text(Json(value)); };
  auto flag = [](bool value) { return std::string_view(value ? "true" : "false"); };
  // Only a release moves through history: button 3 is back, 4 forward.
  std::string navigation;
  if (!event.pressed) navigation = kHistoryStep.render({{"direction", event.button == 3 ? "back" : "forward"}});
  return kMouseButton.render({{"x", number(event.x)},
                              {"y", number(event.y)},
                              {"type", event.pressed ? "mousedown" : "mouseup"},
                              {"button", std::to_string(event.button)},
                              {"buttons", std::to_string(event.buttons)},
                              {"detail", std::to_string(event.click_count)},
                              {"screen_x", number(screen_x)},
                              {"screen_y", number(screen_y)},
                              {"ctrl", flag(event.ctrl)},
                              {"shift", flag(event.shift)},
                              {"alt", flag(event.alt)},
                              {"meta", flag(event.meta)},
                              {"navigation", navigation}});
}

void Bridge::handle_extra_mouse_button(const std::weak_ptr<platform::WebView>& webview,
                                       const platform::ExtraMouseButtonEvent& event) {
  if (event.button != 3 && event.button != 4) return;
  auto view = webview.lock();
  if (!view) return;
  double screen_x = event.x;
  double screen_y = event.y;
  if (auto window = view->window()) {
    if (auto state = window->state()) {
      screen_x += state->inner_position.x;
      screen_y += state->inner_position.y;
    }
  }
  support::drop_result(view->evaluate_script(extra_mouse_button_statement(event, screen_x, screen_y)));  // page gone
}

void Bridge::handle_scheme_request(const std::weak_ptr<platform::WebView>& webview, platform::SchemeRequest request,
                                   platform::SchemeResponder responder) {
  TENQUILL_ASSERT_MAIN_THREAD(app_.platform().main_loop());
  if (request.method == "OPTIONS") {
    SchemeResponse response;
    response.status = 200;
    response.headers.emplace_back("Access-Control-Allow-Headers", "*");
    add_cors_headers(response);
    return responder.respond(std::move(response));
  }
  if (request.method != "POST") return responder.respond(text_response(405, "only POST and OPTIONS are allowed"));
  auto view = webview.lock();
  if (!view || view->is_destroyed())
    return responder.respond(text_response(500, "failed to acquire webview reference"));
  // Everything the headers decide comes before the body: a request without the key,
  // or with a command its caller may not call, never has its body read, and a body
  // over the limit is not read past it.
  auto head = take_scheme_head(request.path, std::move(request.headers));
  if (!head) return responder.respond(text_response(500, head.error().message));
  if (!key_.matches(head->request.invoke_key)) {
    write_key_mismatch(head->request.invoke_key);
    // Held, the request would keep its body in the engine: a long one is let go now.
    if (!request.body.read(kMaxHeldBody)) return responder.respond(late_answer());
    return responder.leave_unanswered(late_answer());
  }
  Responder reply([responder](Reply answer) { responder.respond(scheme_response(std::move(answer))); });
  auto admitted = admit(head->request.command, head->request.url, *view);
  if (!admitted) return reply.reject_message(admitted.error().message);
  run_scheme_call(std::move(head).value(), request.body, std::move(admitted).value(), webview, responder,
                  std::move(reply));
}

void Bridge::run_scheme_call(SchemeHead head, platform::SchemeBody& body, config::Admission admission,
                             const std::weak_ptr<platform::WebView>& webview,
                             const platform::SchemeResponder& responder, Responder reply) {
  auto bytes = body.read(body_limit_);
  if (!bytes) return responder.respond(text_response(413, body_too_large_text(body_limit_)));
  if (head.body_kind == BodyKind::json && bytes->size() > kMaxMainThreadJsonBody) {
    // The reader runs on a worker; the call then goes back to the main thread, where
    // services take their calls. The bridge outlives the worker pool and the loop.
    struct Job {
      BridgeRequest request;
      Bytes bytes;
      config::Admission admission;
    };
    auto job = std::make_shared<Job>(Job{std::move(head.request), std::move(*bytes), std::move(admission)});
    bool posted = app_.workers().post([this, job, webview, responder, reply] {
      auto read = read_scheme_body(BodyKind::json, std::exchange(job->bytes, {}), job->request);
      if (!read) return responder.respond(text_response(500, read.error().message));
      // A loop that is gone takes the request with it, unanswered.
      (void)app_.platform().main_loop().post(
          [this, job, webview, reply] { route(std::move(job->request), std::move(job->admission), webview, reply); });
    });
    if (!posted) reply.reject_message(kShellShuttingDown);
    return;
  }
  auto read = read_scheme_body(head.body_kind, std::move(*bytes), head.request);
  if (!read) return responder.respond(text_response(500, read.error().message));
  route(std::move(head.request), std::move(admission), webview, std::move(reply));
}

std::optional<BridgeRequest> Bridge::read_posted_message(platform::WebView& view, const std::string& message,
                                                         const std::string& url) const {
  std::string failure;
  if (message.size() > body_limit_) {
    failure = body_too_large_text(body_limit_);
  } else {
    auto parsed = parse_channel_message(message, url);
    if (parsed) return std::move(parsed).value();
    failure = parsed.error().message;
  }
  static const StatementTemplate kConsoleError("console_error");
  support::drop_result(view.evaluate_script_in_origin(
      kConsoleError.render({{"message", support::json_string_literal(failure)}}), platform::WebView::page_origin(url)));
  return std::nullopt;
}

void Bridge::handle_channel_message(const std::weak_ptr<platform::WebView>& webview, const std::string& message,
                                    const std::string& page_url) {
  auto view = webview.lock();
  if (!view || view->is_destroyed()) return;  // nobody left to answer
  auto parsed = read_posted_message(*view, message, page_url);
  if (!parsed) return;
  std::uint32_t callback = parsed->callback;
  std::uint32_t error = parsed->error;
  // The reply is for the page that asked: a page of another origin that replaced it
  // meanwhile does not get it.
  std::string origin = parsed->url.origin();  // what page_origin(page_url) gives, without a second parse
  dispatch(std::move(*parsed), webview, Responder([webview, callback, error, origin](Reply reply) {
             auto target = webview.lock();
             if (!target) return;  // the page went away meanwhile
             std::uint32_t id = reply.kind == Reply::Kind::error ? error : callback;
             if (reply.kind != Reply::Kind::bytes && reply.json_text.size() > kMaxStatementReply) {
               auto text = std::make_shared<const std::string>(std::move(reply.json_text));
               support::drop_result(target->call_function_in_origin(run_callback_function_body(id),
                                                                    {{kReplyValueArgument, std::move(text)}}, origin));
               return;
             }
             support::drop_result(target->evaluate_script_in_origin(run_callback_statement(id, reply), origin));
           }));
}

void Bridge::handle_reply_call(const std::weak_ptr<platform::WebView>& webview, const std::string& message,
                               const std::string& origin, platform::ReplyResponder responder) {
  auto view = webview.lock();
  if (!view || view->is_destroyed()) return;  // nobody left to answer
  // The page's bridge posts the message channel's form; the caller is the origin the
  // web view vouches for, and the answer goes back to the document that asked.
  auto parsed = read_posted_message(*view, message, origin);
  if (!parsed) return;
  std::uint32_t callback = parsed->callback;
  std::uint32_t error = parsed->error;
  dispatch(std::move(*parsed), webview, Responder([responder, callback, error](Reply reply) {
             std::uint32_t id = reply.kind == Reply::Kind::error ? error : callback;
             responder.respond(reply_channel_answer(id, reply));
           }));
}

void Bridge::dispatch(BridgeRequest request, const std::weak_ptr<platform::WebView>& webview, Responder responder) {
  if (!key_.matches(request.invoke_key)) {
    write_key_mismatch(request.invoke_key);
    return;  // deliberately unanswered: the page's call stays pending
  }
  auto view = webview.lock();
  if (!view) return responder.reject_message("failed to acquire webview reference");
  auto admitted = admit(request.command, request.url, *view);
  if (!admitted) return responder.reject_message(admitted.error().message);
  route(std::move(request), std::move(admitted).value(), webview, std::move(responder));
}

support::Result<config::Admission> Bridge::admit(const std::string& command, const support::Url& url,
                                                 platform::WebView& view) const {
  auto window = view.window();
  return authorize_(config::CommandCall{command, window ? window->label() : std::string{}, view.label(), url});
}

void Bridge::route(BridgeRequest request, config::Admission admission, const std::weak_ptr<platform::WebView>& webview,
                   Responder responder) {
  TENQUILL_ASSERT_MAIN_THREAD(app_.platform().main_loop());
  auto view = webview.lock();
  if (!view) return responder.reject_message("failed to acquire webview reference");
  auto window = view->window();
  std::string window_label = window ? window->label() : std::string{};

  std::string_view identifier = request.command;
  if (identifier.substr(0, kPluginPrefix.size()) != kPluginPrefix) {
    // This shell has no application commands.
    return responder.reject_message("Command " + request.command + " not found");
  }
  std::string_view rest = identifier.substr(kPluginPrefix.size());
  std::size_t bar = rest.find('|');
  std::string_view service_name = rest.substr(0, bar);
  std::string_view command;
  if (bar != std::string_view::npos) {
    command = rest.substr(bar + 1);
    command = command.substr(0, command.find('|'));
  }
  Invocation call{std::string(command), std::move(request), webview, view->label(), window_label, responder,
                  std::move(admission)};
  Service* service = find_service(service_name);
  if (service == nullptr || !service->handle_command(app_, call)) {
    responder.reject_message("Command " + std::string(command) + " not found");
  }
}

}  // namespace tenquill::bridge
