// The window lifecycle events the window host announces to the page.
#pragma once

#include "bridge/event_bus.hpp"
#include "platform/platform_types.hpp"
#include "platform/window.hpp"

namespace tenquill::lib {

inline constexpr const char* kWindowResizedEvent = "window://resized";
inline constexpr const char* kWindowMovedEvent = "window://moved";
inline constexpr const char* kWindowCloseRequestedEvent = "window://close-requested";
inline constexpr const char* kWindowDestroyedEvent = "window://destroyed";
inline constexpr const char* kWindowFocusEvent = "window://focus";
inline constexpr const char* kWindowBlurEvent = "window://blur";

// Main thread, from the window-event handler. Delivery failures are dropped.
void emit_window_lifecycle_event(bridge::EventBus& events, const platform::Window& window,
                                 const platform::WindowEvent& event);

}  // namespace tenquill::lib
