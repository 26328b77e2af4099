// The native half of the event bus: which web view listens to which event with which
// target, the shell's own listeners, and the emit operations. Thread-safe: the page
// listener registry and the native listener registry each sit behind their own mutex.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace tenquill::bridge {

inline constexpr const char* kListenersObject = "__internal_unstable_listeners_object_id__";
inline constexpr const char* kListenersFunction = "__internal_unstable_listeners_function_id__";
inline constexpr const char* kEventNameRule =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

struct EventTarget {
  enum class Kind { any, any_label, app, window, webview, webview_window };
  Kind kind = Kind::any;
  std::string label;  // all kinds but any and app

  static EventTarget any() { return {}; }
  static EventTarget window(std::string label) { return {Kind::window, std::move(label)}; }
  // Reads { kind, label }; fails with the reader's message.
  static support::Result<EventTarget> from_json(const support::Json& value);
  support::Json to_json() const;
  friend bool operator==(const EventTarget&, const EventTarget&) = default;
};

// Whether a listener with target `listener` receives an event emitted to `emitted`.
bool listener_receives(const EventTarget& listener, const EventTarget& emitted);

// Unicode letters and digits, "-", "/", ":" and "_"; the empty name passes.
bool is_valid_event_name(std::string_view name);

// A payload's JSON text longer than this reaches the page as a string it parses, not
// as a literal the engine compiles.
inline constexpr std::size_t kMaxLiteralPayload = 10240;
// A payload's JSON text longer than this reaches the page as a string value, the
// argument of a function the page calls (see dispatch_function_body), rather than
// written into a statement: the engine then compiles no literal of its text at all.
// Measured round trips: the same at 1 KiB, the function call faster from 4 KiB on, and
// slower for payloads of a few bytes.
inline constexpr std::size_t kMaxStatementPayload = 2048;

// The statement that hands one event to the page's dispatcher for the listeners `ids`;
// it does nothing in a page without the dispatcher. `name` passed the event-name rule,
// so it is safe inside a single-quoted literal; `payload_json` (JSON text) is inserted
// as an expression of its value.
std::string dispatch_statement(std::string_view name, std::string_view payload_json,
                               const std::vector<std::uint32_t>& ids);
// The same as the body of a function of one argument, `payload`, the payload's JSON
// text, which the page parses.
std::string dispatch_function_body(std::string_view name, const std::vector<std::uint32_t>& ids);
inline constexpr const char* kDispatchPayloadArgument = "payload";

struct NativeEvent {
  std::string name;
  std::string payload_json;
  std::uint32_t id = 0;
};

// Which page listeners, by their target, an emit reaches. It may be kept with an event
// that waits for its listener, so it holds what it reads.
using TargetFilter = std::function<bool(const EventTarget&)>;

// At most this many events of one name wait for the next listener of one page origin in
// one web view (the oldest goes first), and at most this many bytes of payload in all.
inline constexpr std::size_t kMaxHeldEventsPerName = 32;
inline constexpr std::size_t kMaxHeldPayloadBytes = std::size_t{32} << 20;

class EventBus {
 public:
  // Runs on the emitting thread, after the page listeners were served, outside any lock.
  using NativeHandler = std::function<void(const NativeEvent& event)>;

  explicit EventBus(platform::Platform& platform) : platform_(platform) {}

  // Plain emit: every listener of the name. Fails for a bad name or a failed delivery.
  support::Status emit(std::string_view name, const support::Json& payload);
  support::Status emit_to(const EventTarget& target, std::string_view name, const support::Json& payload);
  // Delivers to the page listeners whose target passes `accept` (and every native one).
  //
  // An event reaches a page only in a document of the origin that listened, and only
  // once: when no document of that origin takes it (the web view runs a page of another
  // origin, is on its way to one, or has a new document of the origin that does not
  // listen yet), it waits, within the bounds above, for the next listener of its name
  // that the origin registers in that web view, and goes to that listener.
  support::Status emit_filter(std::string_view name, const support::Json& payload, const TargetFilter& accept);
  // The same with the payload already written as JSON text (one the reader takes), which
  // every page and native listener gets as it is: a page's emit hands its payload on.
  support::Status emit_text(std::string_view name, std::shared_ptr<const std::string> payload_json,
                            const TargetFilter& accept);

  std::uint32_t listen_native(std::string name, NativeHandler handler);
  void unlisten_native(std::uint32_t id);

  // Page side: installs the listener in the web view's table, then records it. The
  // listener belongs to `origin`, the serialized origin of the caller that asked for
  // it: the table is installed, and its events delivered, only while the web view
  // shows a page of that origin.
  support::Result<std::uint32_t> listen(platform::WebView& webview, const std::string& name, const EventTarget& target,
                                        std::uint32_t handler_id, std::string origin);
  // Forgets the listener in every web view; nothing removed is fine.
  void unlisten(const std::string& name, std::uint32_t id);
  // The documents of `webview_label` are gone with their web content process: none of
  // their listeners is called again. Each (name, origin, target) they listened to stays
  // as a placeholder, so that events for it wait, within the bounds, for the origin's
  // next listener of the name in that web view (its reloaded page's), which replaces
  // the placeholder.
  void forget_page_listeners(const std::string& webview_label);

  // Whether `webview_label` has a page listener of `name` whose target passes `accept`.
  bool has_page_listener(const std::string& webview_label, std::string_view name,
                         const std::function<bool(const EventTarget&)>& accept) const;

 private:
  struct PageListener {
    std::uint32_t id;
    EventTarget target;
    std::string origin;        // of the page that listened; its events reach only that origin
    bool placeholder = false;  // its document is gone; see forget_page_listeners
  };
  struct NativeListener {
    std::uint32_t id;
    std::string name;
    NativeHandler handler;
  };

  // An event on its way to the page listeners of one origin in one web view.
  struct PageDelivery {
    std::string label;
    std::string origin;
    std::string name;
    std::shared_ptr<const std::string> payload_json;
    TargetFilter accept;
  };
  // The events that wait for a listener of one origin in one web view, by name.
  struct HeldEvents {
    std::map<std::string, std::deque<PageDelivery>, std::less<>> by_name;
    std::size_t payload_bytes = 0;
  };

  // `payload_json` gives the payload's JSON text, written on first use.
  using PayloadText = std::function<std::shared_ptr<const std::string>()>;
  support::Status deliver(std::string_view name, const PayloadText& payload_json, const TargetFilter& accept);
  // The page listeners, then the native ones.
  support::Status emit_with(std::string_view name, const PayloadText& payload_json, const TargetFilter& accept);
  // Hands `delivery` to the listeners `ids` in `webview`; when no document of its
  // origin takes it, `redeliver_or_hold` decides what becomes of it.
  void deliver_to_page(platform::WebView& webview, PageDelivery delivery, std::vector<std::uint32_t> ids);
  // Main thread: `delivery` did not reach listeners up to `newest`. A listener of its
  // origin registered since then gets it now; otherwise it waits for one.
  void redeliver_or_hold(PageDelivery delivery, std::uint32_t newest);
  // With page_mutex_ held: keeps `delivery` for its origin's next listener, within the
  // bounds.
  void hold(PageDelivery delivery);
  // With page_mutex_ held: the events that wait for a listener of `target` of `name`
  // from `origin` in the web view `label`, in the order they came, taken out.
  std::vector<PageDelivery> take_held(const std::string& label, const std::string& origin, const std::string& name,
                                      const EventTarget& target);

  platform::Platform& platform_;
  // Expires with the bus, for the page's answers that come after it.
  std::shared_ptr<EventBus*> self_ = std::make_shared<EventBus*>(this);
  std::atomic<std::uint32_t> next_id_{0};  // one counter for page and native listeners

  mutable std::mutex page_mutex_;  // guards page_listeners_, held_
  // web view label -> event name -> listeners
  std::map<std::string, std::map<std::string, std::vector<PageListener>, std::less<>>, std::less<>> page_listeners_;
  // (web view label, origin) -> the events that wait for a listener there
  std::map<std::pair<std::string, std::string>, HeldEvents> held_;

  std::mutex native_mutex_;  // guards native_listeners_
  std::vector<NativeListener> native_listeners_;
};

}  // namespace tenquill::bridge
