#include "lib/main_window.hpp"

namespace tenquill::lib {

using support::drop_result;

std::shared_ptr<platform::Window> main_window(const bridge::App& app) {
  auto webview = app.platform().webview_by_label(kMainWindowLabel);
  if (!webview) return nullptr;
  auto window = webview->window();
  if (!window || window->is_destroyed() || window->label() != webview->label()) return nullptr;
  if (window->webviews().size() != 1) return nullptr;
  return window;
}

namespace {
// Show before focus: setting focus does nothing on a window that is not visible, so
// the focus is sent second, and even when the show failed.
void show_and_focus(platform::Window& window) {
  drop_result(window.show());       // a vanished window or loop is not the caller's concern
  drop_result(window.set_focus());  // likewise
}
}  // namespace

void focus_main_window(const bridge::App& app) {
  if (auto window = main_window(app)) show_and_focus(*window);
}

void toggle_main_window(const bridge::App& app) {
  auto window = main_window(app);
  if (!window) return;
  auto state = window->state();
  if (state.ok() && state->on_screen()) {
    drop_result(window->hide());  // failures of window operations are silent by design
    return;
  }
  // A minimized window counts as hidden: the same press brings it back.
  if (state.ok() && state->minimized) drop_result(window->unminimize());
  show_and_focus(*window);  // a failed query counts as not visible
}

platform::CloseAction handle_window_event(platform::Window& window, const platform::WindowEvent& event) {
  if (event.kind != platform::WindowEventKind::close_requested) return platform::CloseAction::proceed;
  drop_result(window.hide());  // the close is cancelled whether or not hiding worked
  return platform::CloseAction::cancel;
}

}  // namespace tenquill::lib
