// The window lifecycle events the window host announces to the page.
#pragma once

#include "bridge/asset_scope.hpp"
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
inline constexpr const char* kWindowScaleChangedEvent = "window://scale-changed";
inline constexpr const char* kWindowThemeChangedEvent = "window://theme-changed";
inline constexpr const char* kDragEnterEvent = "drag://enter";
inline constexpr const char* kDragOverEvent = "drag://over";
inline constexpr const char* kDragDropEvent = "drag://drop";
inline constexpr const char* kDragLeaveEvent = "drag://leave";

// Main thread, from the window-event handler. The paths of files dragged in are
// admitted to `assets` before the page hears of them. Delivery failures are dropped.
void emit_window_lifecycle_event(bridge::EventBus& events, bridge::AssetScope& assets, const platform::Window& window,
                                 const platform::WindowEvent& event);

}  // namespace tenquill::lib
