#include "lib/window_events.hpp"

namespace tenquill::lib {

void emit_window_lifecycle_event(bridge::EventBus& events, const platform::Window& window,
                                 const platform::WindowEvent& event) {
  using Kind = platform::WindowEventKind;
  const char* name = nullptr;
  support::Json payload = nullptr;
  switch (event.kind) {
    case Kind::close_requested:
      name = kWindowCloseRequestedEvent;
      break;
    case Kind::destroyed:
      name = kWindowDestroyedEvent;
      break;
    case Kind::focused:
      name = kWindowFocusEvent;
      break;
    case Kind::blurred:
      name = kWindowBlurEvent;
      break;
    case Kind::resized:
      name = kWindowResizedEvent;
      payload = {{"width", event.size.width}, {"height", event.size.height}};
      break;
    case Kind::moved:
      name = kWindowMovedEvent;
      payload = {{"x", event.position.x}, {"y", event.position.y}};
      break;
  }
  const std::string& label = window.label();
  // The listeners of this window: its window and web-view-window targets, and "Any".
  auto concerned = [&label](const bridge::EventTarget& target) {
    using T = bridge::EventTarget::Kind;
    return target.kind == T::any ||
           ((target.kind == T::window || target.kind == T::webview_window) && target.label == label);
  };
  support::drop_result(events.emit_filter(name, payload, concerned));  // the page may be gone; the window stays
}

}  // namespace tenquill::lib
