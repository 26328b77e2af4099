#include "bridge/event_service.hpp"

#include "bridge/command_target.hpp"
#include "bridge/script_template.hpp"

namespace tenquill::bridge {

using support::Error;
using support::Json;
using support::Result;

namespace {

// With the required flag set, success means the inner optional holds a value, hence the double
// dereference. A null event is refused by read_argument as a wrong type; an empty name passes.
Result<std::string> event_name_argument(const Invocation& call) {
  auto name = read_argument<std::string>(call, "event", true);
  if (!name) return std::move(name).take_error();
  if (!is_valid_event_name(**name)) return Error{invalid_args_text("event", call.command, kEventNameRule)};
  return std::move(**name);
}

// A null target counts as present for a required key, so it is from_json that refuses it, as not
// being an object.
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

// Listening evaluates in the calling page and must be recorded before the reply;
// emits may fan out to many pages: all of them run on the worker pool.
const CommandTable<EventService>& EventService::commands() {
  static const CommandTable<EventService> table = {
      {"listen",
       [](EventService& s, App&, Invocation& call) -> CommandResult {
         TENQUILL_TRY_ASSIGN(auto name, event_name_argument(call));
         TENQUILL_TRY_ASSIGN(auto target, target_argument(call));
         TENQUILL_TRY_ASSIGN(auto handler, read_argument<std::uint32_t>(call, "handler", true));
         auto webview = call.webview.lock();
         if (!webview) return Error{platform::kWindowGone};
         // The caller authorization admitted, not whatever page the view shows by now.
         TENQUILL_TRY_ASSIGN(auto id, s.bus_.listen(*webview, name, target, *handler, call.request.url.origin()));
         return Json(id);
       },
       RunsOn::workers},
      {"unlisten",
       [](EventService& s, App&, Invocation& call) -> CommandResult {
         TENQUILL_TRY_ASSIGN(auto name, event_name_argument(call));
         TENQUILL_TRY_ASSIGN(auto id, read_argument<std::uint32_t>(call, "eventId", true));
         s.bus_.unlisten(name, *id);
         return Json(nullptr);
       },
       RunsOn::workers},
      {"emit",
       [](EventService& s, App&, Invocation& call) -> CommandResult {
         TENQUILL_TRY_ASSIGN(auto name, event_name_argument(call));
         TENQUILL_TRY(s.bus_.emit_text(name, payload_text(call), any_target));
         return Json(nullptr);
       },
       RunsOn::workers},
      {"emit_to",
       [](EventService& s, App&, Invocation& call) -> CommandResult {
         TENQUILL_TRY_ASSIGN(auto target, target_argument(call));
         TENQUILL_TRY_ASSIGN(auto name, event_name_argument(call));
         TENQUILL_TRY(s.bus_.emit_text(name, payload_text(call), [target](const EventTarget& listener) {
           return listener_receives(listener, target);
         }));
         return Json(nullptr);
       },
       RunsOn::workers},
  };
  return table;
}

bool EventService::handle_command(App& app, Invocation& call) { return commands().dispatch(*this, app, call); }

std::vector<platform::UserScript> EventService::page_scripts(const App& /*app*/) const {
  auto script = render_script(page_script("event_internals"), {{"listeners_object", Json(kListenersObject)}});
  return {platform::UserScript{script ? *script : std::string{}, platform::FrameScope::main_frame_only}};
}

}  // namespace tenquill::bridge
