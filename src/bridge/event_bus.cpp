#include "bridge/event_bus.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <optional>

#include "bridge/script_template.hpp"
#include "support/log.hpp"

namespace tenquill::bridge {

using support::Error;
using support::Json;
using support::Result;
using support::Status;

namespace {

struct KindName {
  EventTarget::Kind kind;
  const char* name;
  bool has_label;
};
constexpr KindName kKinds[] = {
    {EventTarget::Kind::any, "Any", false},        {EventTarget::Kind::any_label, "AnyLabel", true},
    {EventTarget::Kind::app, "App", false},        {EventTarget::Kind::window, "Window", true},
    {EventTarget::Kind::webview, "Webview", true}, {EventTarget::Kind::webview_window, "WebviewWindow", true},
};

const KindName& kind_name(EventTarget::Kind kind) {
  for (const auto& entry : kKinds) {
    if (entry.kind == kind) return entry;
  }
  return kKinds[0];
}

// Any and app are excluded because their label is normally empty; without the test, an emit to an
// empty label would match an app listener.
bool labelled(const EventTarget& target, const std::string& label) {
  return target.kind != EventTarget::Kind::any && target.kind != EventTarget::Kind::app && target.label == label;
}

}  // namespace

// Matches the kind text exactly, case included. {"kind":"Window","label":"main"} gives a window
// target for main, while {"kind":"App","label":"main"} gives an app target whose label stays
// empty, so it still equals other app targets. An empty label string is accepted.
Result<EventTarget> EventTarget::from_json(const Json& value) {
  if (!value.is_object()) return Error{"invalid type: expected an event target object"};
  auto kind = value.find("kind");
  if (kind == value.end()) return Error{"missing field `kind`"};
  if (!kind->is_string()) return Error{"invalid type for field `kind`: expected a string"};
  const std::string& text = kind->get_ref<const std::string&>();
  for (const auto& entry : kKinds) {
    if (text != entry.name) continue;
    EventTarget target{entry.kind, {}};
    if (entry.has_label) {
      auto label = value.find("label");
      if (label == value.end()) return Error{"missing field `label`"};
      if (!label->is_string()) return Error{"invalid type for field `label`: expected a string"};
      target.label = label->get<std::string>();
    }
    return target;
  }
  return Error{"unknown variant `" + text +
               "`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`"};
}

Json EventTarget::to_json() const {
  const KindName& entry = kind_name(kind);
  Json json{{"kind", entry.name}};
  if (entry.has_label) json["label"] = label;
  return json;
}

bool listener_receives(const EventTarget& listener, const EventTarget& emitted) {
  using Kind = EventTarget::Kind;
  if (listener.kind == Kind::any || emitted.kind == Kind::any) return true;
  switch (emitted.kind) {
    case Kind::any_label: return labelled(listener, emitted.label) && listener.kind != Kind::app;
    case Kind::app: return listener.kind == Kind::app;
    case Kind::window:
    case Kind::webview:
    case Kind::webview_window:
      return (listener.kind == emitted.kind || listener.kind == Kind::any_label) && listener.label == emitted.label;
    case Kind::any: return true;
  }
  return false;
}

bool is_valid_event_name(std::string_view name) {
  std::int32_t i = 0;
  auto length = static_cast<std::int32_t>(name.size());
  while (i < length) {
    UChar32 c = 0;
    // U8_NEXT moves i past the whole sequence, so the loop has no step of its own, and leaves c
    // negative when the sequence is ill-formed.
    U8_NEXT(name.data(), i, length, c);
    if (c < 0) return false;  // not UTF-8
    if (c == '-' || c == '/' || c == ':' || c == '_') continue;
    if (!u_isalnum(c)) return false;
  }
  return true;
}

namespace {
std::string id_list_literal(const std::vector<std::uint32_t>& ids) {
  std::string id_list = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i != 0) id_list.push_back(',');
    id_list.append(std::to_string(ids[i]));
  }
  id_list.push_back(']');
  return id_list;
}
}  // namespace

std::string dispatch_function_body(std::string_view name, const std::vector<std::uint32_t>& ids) {
  static const StatementTemplate kDispatch("event_dispatch_text");
  return kDispatch.render({{"dispatcher", kListenersFunction}, {"event", name}, {"ids", id_list_literal(ids)}});
}

std::string dispatch_statement(std::string_view name, std::string_view payload_json,
                               const std::vector<std::uint32_t>& ids) {
  static const StatementTemplate kDispatch("event_dispatch");
  std::string id_list = id_list_literal(ids);
  std::string parse_form;
  if (json_needs_parse_form(payload_json, kMaxLiteralPayload)) parse_form = json_parse_expression(payload_json);
  return kDispatch.render({{"dispatcher", kListenersFunction},
                           {"event", name},
                           {"payload", parse_form.empty() ? payload_json : std::string_view(parse_form)},
                           {"ids", id_list}});
}

Status EventBus::emit(std::string_view name, const Json& payload) {
  return emit_filter(name, payload, [](const EventTarget&) { return true; });
}

Status EventBus::emit_to(const EventTarget& target, std::string_view name, const Json& payload) {
  return emit_filter(name, payload,
                     [target](const EventTarget& listener) { return listener_receives(listener, target); });
}

Status EventBus::emit_filter(std::string_view name, const Json& payload, const TargetFilter& accept) {
  // Written once for every listener, and only when somebody listens: the page's emit
  // command often carries a large payload to an event nobody has subscribed to.
  std::shared_ptr<const std::string> payload_json;
  return emit_with(
      name,
      [&]() {
        if (!payload_json) payload_json = std::make_shared<const std::string>(support::to_json_text(payload));
        return payload_json;
      },
      accept);
}

Status EventBus::emit_text(std::string_view name, std::shared_ptr<const std::string> payload_json,
                           const TargetFilter& accept) {
  return emit_with(
      name, [&payload_json]() { return payload_json; }, accept);
}

Status EventBus::emit_with(std::string_view name, const PayloadText& payload_json, const TargetFilter& accept) {
  if (!is_valid_event_name(name)) {
    return Error{"only alphanumeric, '-', '/', ':', '_' permitted for event names: " + std::string(name)};
  }
  if (auto delivered = deliver(name, payload_json, accept); !delivered) return delivered;

  std::vector<NativeListener> natives;
  {
    std::lock_guard lock(native_mutex_);
    for (const auto& listener : native_listeners_) {
      if (listener.name == name) natives.push_back(listener);
    }
  }
  for (const auto& listener : natives) listener.handler(NativeEvent{std::string(name), *payload_json(), listener.id});
  return {};
}

Status EventBus::deliver(std::string_view name, const PayloadText& payload_json, const TargetFilter& accept) {
  std::shared_ptr<const std::string> payload;
  // Held while collecting and queuing, so one web view gets one emitter's events in order.
  std::lock_guard lock(page_mutex_);
  // A web view that has gone takes its listeners with it; the others still get the
  // event, and so do the shell's own listeners after them.
  std::vector<std::string> gone;
  for (const auto& [label, events] : page_listeners_) {
    auto listeners = events.find(name);
    if (listeners == events.end()) continue;
    // Grouped by the origin of the page that listened, in order of first listener.
    std::vector<std::pair<std::string, std::vector<std::uint32_t>>> ids_by_origin;
    std::vector<std::string> waiting_origins;  // only placeholders listen there
    for (const auto& listener : listeners->second) {
      if (!accept(listener.target)) continue;
      if (listener.placeholder) {
        if (std::find(waiting_origins.begin(), waiting_origins.end(), listener.origin) == waiting_origins.end()) {
          waiting_origins.push_back(listener.origin);
        }
        continue;
      }
      auto group = std::find_if(ids_by_origin.begin(), ids_by_origin.end(),
                                [&](const auto& entry) { return entry.first == listener.origin; });
      if (group == ids_by_origin.end()) group = ids_by_origin.insert(ids_by_origin.end(), {listener.origin, {}});
      group->second.push_back(listener.id);
    }
    std::erase_if(waiting_origins, [&](const std::string& origin) {
      return std::any_of(ids_by_origin.begin(), ids_by_origin.end(),
                         [&](const auto& entry) { return entry.first == origin; });
    });
    if (ids_by_origin.empty() && waiting_origins.empty()) continue;
    auto webview = platform_.webview_by_label(label);
    if (!webview || webview->is_destroyed()) {
      gone.push_back(label);
      continue;
    }
    if (!payload) payload = payload_json();
    for (auto& [origin, ids] : ids_by_origin) {
      deliver_to_page(*webview, PageDelivery{label, origin, std::string(name), payload, accept}, std::move(ids));
    }
    for (auto& origin : waiting_origins) hold(PageDelivery{label, origin, std::string(name), payload, accept});
  }
  for (const auto& label : gone) {
    page_listeners_.erase(label);
    std::erase_if(held_, [&label](const auto& entry) { return entry.first.first == label; });
  }
  return {};
}

void EventBus::deliver_to_page(platform::WebView& webview, PageDelivery delivery, std::vector<std::uint32_t> ids) {
  std::uint32_t newest = *std::max_element(ids.begin(), ids.end());
  std::string origin = delivery.origin;
  std::weak_ptr<EventBus*> bus = self_;
  std::shared_ptr<const std::string> payload = delivery.payload_json;
  std::string name = delivery.name;
  // The statement is true where a listener took the event. Fails only when the view
  // went in the meantime: the same as gone, dropped.
  auto done = [bus, newest, delivery = std::move(delivery)](bool taken) mutable {
    if (taken) return;
    if (auto self = bus.lock()) (*self)->redeliver_or_hold(std::move(delivery), newest);
  };
  if (payload->size() > kMaxStatementPayload) {
    support::drop_result(webview.call_function_in_origin(dispatch_function_body(name, ids),
                                                         {{kDispatchPayloadArgument, std::move(payload)}},
                                                         std::move(origin), std::move(done)));
    return;
  }
  support::drop_result(
      webview.evaluate_script_in_origin(dispatch_statement(name, *payload, ids), std::move(origin), std::move(done)));
}

void EventBus::redeliver_or_hold(PageDelivery delivery, std::uint32_t newest) {
  std::unique_lock lock(page_mutex_);
  // Listeners that the origin registered after the attempt (its new document's,
  // perhaps) found no event waiting when they came: they get it now.
  std::vector<std::uint32_t> later;
  if (auto events = page_listeners_.find(delivery.label); events != page_listeners_.end()) {
    if (auto listeners = events->second.find(delivery.name); listeners != events->second.end()) {
      for (const auto& listener : listeners->second) {
        if (listener.id > newest && !listener.placeholder && listener.origin == delivery.origin &&
            delivery.accept(listener.target)) {
          later.push_back(listener.id);
        }
      }
    }
  }
  if (later.empty()) return hold(std::move(delivery));
  lock.unlock();
  auto webview = platform_.webview_by_label(delivery.label);
  if (webview && !webview->is_destroyed()) deliver_to_page(*webview, std::move(delivery), std::move(later));
}

void EventBus::hold(PageDelivery delivery) {
  HeldEvents& held = held_[{delivery.label, delivery.origin}];
  std::size_t size = delivery.payload_json->size();
  if (held.payload_bytes + size > kMaxHeldPayloadBytes) {
    support::log_error("an event of " + delivery.name + " for " + delivery.origin +
                       " was dropped: too much is waiting for that page already");
    return;
  }
  std::deque<PageDelivery>& queue = held.by_name[delivery.name];
  if (queue.size() == kMaxHeldEventsPerName) {
    held.payload_bytes -= queue.front().payload_json->size();
    queue.pop_front();
  }
  held.payload_bytes += size;
  queue.push_back(std::move(delivery));
}

std::uint32_t EventBus::listen_native(std::string name, NativeHandler handler) {
  std::uint32_t id = next_id_.fetch_add(1);
  std::lock_guard lock(native_mutex_);
  native_listeners_.push_back(NativeListener{id, std::move(name), std::move(handler)});
  return id;
}

void EventBus::unlisten_native(std::uint32_t id) {
  std::lock_guard lock(native_mutex_);
  std::erase_if(native_listeners_, [id](const NativeListener& listener) { return listener.id == id; });
}

Result<std::uint32_t> EventBus::listen(platform::WebView& webview, const std::string& name, const EventTarget& target,
                                       std::uint32_t handler_id, std::string origin) {
  std::uint32_t id = next_id_.fetch_add(1);
  // `name` passed the event-name rule, so it is safe inside a single-quoted literal.
  static const StatementTemplate kListen("event_listen");
  std::string statement = kListen.render({{"table", kListenersObject},
                                          {"event", name},
                                          {"id", std::to_string(id)},
                                          {"target", support::to_json_text(target.to_json())},
                                          {"handler", std::to_string(handler_id)}});
  if (auto evaluated = webview.evaluate_script_in_origin(std::move(statement), origin); !evaluated) {
    return std::move(evaluated).take_error();
  }
  std::vector<PageDelivery> waiting;
  {
    std::lock_guard lock(page_mutex_);
    auto& listeners = page_listeners_[webview.label()][name];
    // The origin listens again: what stood for its gone document's listener goes.
    std::erase_if(listeners, [&](const PageListener& listener) {
      return listener.placeholder && listener.origin == origin && listener.target == target;
    });
    listeners.push_back(PageListener{id, target, origin});
    waiting = take_held(webview.label(), origin, name, target);
  }
  // After the listener's own statement, in the order the events came.
  for (auto& delivery : waiting) deliver_to_page(webview, std::move(delivery), {id});
  return id;
}

std::vector<EventBus::PageDelivery> EventBus::take_held(const std::string& label, const std::string& origin,
                                                        const std::string& name, const EventTarget& target) {
  std::vector<PageDelivery> taken;
  auto held = held_.find({label, origin});
  if (held == held_.end()) return taken;
  if (auto queue = held->second.by_name.find(name); queue != held->second.by_name.end()) {
    std::deque<PageDelivery>& events = queue->second;
    auto kept = std::stable_partition(events.begin(), events.end(),
                                      [&target](const PageDelivery& event) { return !event.accept(target); });
    for (auto event = kept; event != events.end(); ++event) {
      held->second.payload_bytes -= event->payload_json->size();
      taken.push_back(std::move(*event));
    }
    events.erase(kept, events.end());
    if (events.empty()) held->second.by_name.erase(queue);
  }
  if (held->second.by_name.empty()) held_.erase(held);
  return taken;
}

void EventBus::unlisten(const std::string& name, std::uint32_t id) {
  std::lock_guard lock(page_mutex_);
  for (auto& [label, events] : page_listeners_) {
    auto listeners = events.find(name);
    if (listeners == events.end()) continue;
    std::erase_if(listeners->second, [id](const PageListener& listener) { return listener.id == id; });
    // This invalidates only the inner iterator, so the outer loop can go on. The web view's own
    // entry stays, even with no events left.
    if (listeners->second.empty()) events.erase(listeners);
  }
}

void EventBus::forget_page_listeners(const std::string& webview_label) {
  std::lock_guard lock(page_mutex_);
  auto events = page_listeners_.find(webview_label);
  if (events == page_listeners_.end()) return;
  for (auto& [name, listeners] : events->second) {
    std::vector<PageListener> kept;
    for (auto& listener : listeners) {
      bool known = std::any_of(kept.begin(), kept.end(), [&](const PageListener& other) {
        return other.origin == listener.origin && other.target == listener.target;
      });
      if (known) continue;
      listener.placeholder = true;
      kept.push_back(std::move(listener));
    }
    listeners = std::move(kept);
  }
}

bool EventBus::has_page_listener(const std::string& webview_label, std::string_view name,
                                 const std::function<bool(const EventTarget&)>& accept) const {
  std::lock_guard lock(page_mutex_);
  auto events = page_listeners_.find(webview_label);
  if (events == page_listeners_.end()) return false;
  auto listeners = events->second.find(name);
  if (listeners == events->second.end()) return false;
  return std::any_of(listeners->second.begin(), listeners->second.end(),
                     [&](const PageListener& listener) { return !listener.placeholder && accept(listener.target); });
}

}  // namespace tenquill::bridge
