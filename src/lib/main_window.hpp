// Control of the main window `main`: bring it forward, toggle it, and the close
// handling that hides instead of destroying. The routines may be called from any
// thread; window operations made off the main thread are queued in order.
#pragma once

#include <memory>

#include "bridge/app.hpp"
#include "platform/window.hpp"

namespace tenquill::lib {

inline constexpr const char* kMainWindowLabel = "main";

// The window of the web view `main`, when that window holds exactly this one web view
// under the same label; null otherwise (never created, or destroyed by other means).
std::shared_ptr<platform::Window> main_window(const bridge::App& app);

// Show, then set focus; failures are dropped. Nothing when the main window is absent.
void focus_main_window(const bridge::App& app);

// Hide when on screen; otherwise (hidden, minimized, or when the query fails) bring the
// window back from the Dock if minimized, then show and focus.
void toggle_main_window(const bridge::App& app);

// The shell's window-event handler: a close request of any window hides that window
// and cancels the close. Main thread.
platform::CloseAction handle_window_event(platform::Window& window, const platform::WindowEvent& event);

}  // namespace tenquill::lib
