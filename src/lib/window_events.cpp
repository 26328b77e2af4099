#include "lib/window_events.hpp"

namespace tenquill::lib {
namespace {

support::Json size_json(const platform::PhysicalSize& size) { return {{"width", size.width}, {"height", size.height}}; }
support::Json position_json(const platform::PhysicalPosition& position) {
  return {{"x", position.x}, {"y", position.y}};
}

}  // namespace

void emit_window_lifecycle_event(bridge::EventBus& events, bridge::AssetScope& assets, const platform::Window& window,
                                 const platform::WindowEvent& event) {
  using Kind = platform::WindowEventKind;
  const char* name = nullptr;
  support::Json payload = nullptr;
  bool drag = false;
  switch (event.kind) {
    case Kind::close_requested: name = kWindowCloseRequestedEvent; break;
    case Kind::destroyed: name = kWindowDestroyedEvent; break;
    case Kind::focused: name = kWindowFocusEvent; break;
    case Kind::blurred: name = kWindowBlurEvent; break;
    case Kind::resized:
      name = kWindowResizedEvent;
      payload = size_json(event.size);
      break;
    case Kind::moved:
      name = kWindowMovedEvent;
      payload = position_json(event.position);
      break;
    case Kind::scale_changed:
      name = kWindowScaleChangedEvent;
      payload = {{"scaleFactor", event.scale_factor}, {"size", size_json(event.size)}};
      break;
    case Kind::theme_changed:
      name = kWindowThemeChangedEvent;
      payload = event.theme == platform::Theme::dark ? "dark" : "light";
      break;
    case Kind::drag_entered:
    case Kind::drag_dropped:
      name = event.kind == Kind::drag_entered ? kDragEnterEvent : kDragDropEvent;
      // The page may read what the user handed over, and only that.
      assets.admit(event.paths);
      payload = {{"paths", event.paths}, {"position", position_json(event.position)}};
      drag = true;
      break;
    case Kind::drag_over:
      name = kDragOverEvent;
      payload = {{"position", position_json(event.position)}};
      drag = true;
      break;
    case Kind::drag_left:
      name = kDragLeaveEvent;
      drag = true;
      break;
  }
  const std::string& label = window.label();
  // Delivery failures are dropped: the page may be gone, and the window stays.
  if (drag) {
    // The window carries a web view: its drag events go to every listener of its label.
    support::drop_result(
        events.emit_to(bridge::EventTarget{bridge::EventTarget::Kind::any_label, label}, name, payload));
    return;
  }
  // The listeners of this window: its window and web-view-window targets, and "Any".
  auto concerned = [label](const bridge::EventTarget& target) {
    using T = bridge::EventTarget::Kind;
    return target.kind == T::any ||
           ((target.kind == T::window || target.kind == T::webview_window) && target.label == label);
  };
  support::drop_result(events.emit_filter(name, payload, concerned));
}

}  // namespace tenquill::lib
