#include "bridge/event_service.hpp"

#include "bridge/command_target.hpp"
#include "bridge/script_template.hpp"

namespace tenquill::bridge {

using support::Error;
using support::Json;
using support::Result;

namespace {

Result<std::string> event_name_argument(const Invocation& call) {
  auto name = read_argument<std::string>(call, "event", true);
  if (!name) return std::move(name).take_error();
  if (!is_valid_event_name(**name)) return Error{invalid_args_text("event", call.command, kEventNameRule)};
  return std::move(**name);
}

Result<EventTarget> target_argument(const Invocation& call) {
  auto value = argument_value(call, "target", true);
  if (!value) return std::move(value).take_error();
  auto target = EventTarget::from_json(**value);
  if (!target) return Error{invalid_args_text("target", call.command, target.error().message)};
  return std::move(target).value();
}

// The payload as JSON text, handed on as the page wrote it; a bytes body has none.
std::shared_ptr<const std::string> payload_text(const Invocation& call) {
  auto payload = argument_json_text(call, "payload");
  return payload ? std::move(payload).value() : std::make_shared<const std::string>("null");
}

bool any_target(const EventTarget&) { return true; }

}  // namespace

bool EventService::handle_command(App& app, Invocation& call) {
  const std::string& command = call.command;
  if (command != "listen" && command != "unlisten" && command != "emit" && command != "emit_to") return false;
  Responder responder = call.responder;
  // Listening evaluates in the calling page and must be recorded before the reply;
  // emits may fan out to many pages: both run on the worker pool. The call moves there
  // whole: its body may be megabytes.
  bool posted = app.workers().post([this, call = std::move(call)]() mutable {
    if (call.command == "listen") {
      auto name = event_name_argument(call);
      if (!name) return call.responder.reject_message(name.error().message);
      auto target = target_argument(call);
      if (!target) return call.responder.reject_message(target.error().message);
      auto handler = read_argument<std::uint32_t>(call, "handler", true);
      if (!handler) return call.responder.reject_message(handler.error().message);
      auto webview = call.webview.lock();
      if (!webview) return call.responder.reject_message(platform::kWindowGone);
      // The caller authorization admitted, not whatever page the view shows by now.
      auto id = bus_.listen(*webview, *name, *target, **handler, call.request.url.origin());
      if (!id) return call.responder.reject_message(id.error().message);
      return call.responder.resolve(*id);
    }
    if (call.command == "unlisten") {
      auto name = event_name_argument(call);
      if (!name) return call.responder.reject_message(name.error().message);
      auto id = read_argument<std::uint32_t>(call, "eventId", true);
      if (!id) return call.responder.reject_message(id.error().message);
      bus_.unlisten(*name, **id);
      return call.responder.resolve(nullptr);
    }
    if (call.command == "emit") {
      auto name = event_name_argument(call);
      if (!name) return call.responder.reject_message(name.error().message);
      return answer_call(call, bus_.emit_text(*name, payload_text(call), any_target));
    }
    auto target = target_argument(call);
    if (!target) return call.responder.reject_message(target.error().message);
    auto name = event_name_argument(call);
    if (!name) return call.responder.reject_message(name.error().message);
    answer_call(call, bus_.emit_text(*name, payload_text(call), [target = *target](const EventTarget& listener) {
      return listener_receives(listener, target);
    }));
  });
  if (!posted) responder.reject_message(kShellShuttingDown);
  return true;
}

std::vector<platform::UserScript> EventService::page_scripts(const App& /*app*/) const {
  auto script = render_script(page_script("event_internals"),
                              {{"listeners_object", Json(kListenersObject)}});
  return {platform::UserScript{script ? *script : std::string{}, platform::FrameScope::main_frame_only}};
}

}  // namespace tenquill::bridge
