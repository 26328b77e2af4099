#include "bridge/window_commands.hpp"

#include "bridge/command_target.hpp"
#include "bridge/page_scripts.hpp"
#include "bridge/script_template.hpp"
#include "bridge/value_shapes.hpp"

namespace tenquill::bridge {

using platform::WindowState;
using support::Error;
using support::Json;
using support::Result;

namespace {

// One snapshot of the target window's state, read by `read`.
template <typename Read>
CommandResult read_state(App& app, const Invocation& call, Read read) {
  TENQUILL_TRY_ASSIGN(auto window, target_window(app, call));
  TENQUILL_TRY_ASSIGN(auto state, window->state());
  return read(state);
}

// Tests the point against half-open ranges, so adjoining monitors never both claim a shared edge.
// With one monitor at x 0 and width 1920 and the next starting at 1920, x 1919.5 falls on the
// first and x 1920 on the second.
bool contains(const platform::Monitor& monitor, double x, double y) {
  double left = monitor.position.x;
  double top = monitor.position.y;
  return x >= left && x < left + monitor.size.width && y >= top && y < top + monitor.size.height;
}

Result<Json> monitors_json(App& app) {
  TENQUILL_TRY_ASSIGN(auto monitors, app.platform().monitors());
  Json list = Json::array();
  for (const auto& monitor : monitors) list.push_back(monitor_json(monitor));
  return list;
}

// Both coordinates are required and read as doubles. The first monitor in the platform's order
// that contains the point wins, which matters when mirrored monitors overlap; a point outside all
// of them gives null, not an error.
Result<Json> monitor_from_point(App& app, const Invocation& call) {
  TENQUILL_TRY_ASSIGN(double x, required_argument<double>(call, "x"));
  TENQUILL_TRY_ASSIGN(double y, required_argument<double>(call, "y"));
  TENQUILL_TRY_ASSIGN(auto monitors, app.platform().monitors());
  for (const auto& monitor : monitors) {
    if (contains(monitor, x, y)) return monitor_json(monitor);
  }
  return Json(nullptr);
}

Result<Json> toggle_maximize(platform::Window& window) {
  TENQUILL_TRY_ASSIGN(auto state, window.state());
  // A window the user cannot resize keeps its size whatever the page double-clicks.
  if (!state.resizable) return Json(nullptr);
  // The direction depends on the state read just above, so a maximized window is restored and any
  // other is maximized. Success carries no value, hence the null answer.
  TENQUILL_TRY(state.maximized ? window.unmaximize() : window.maximize());
  return Json(nullptr);
}

}  // namespace

// activity_name and scene_identifier belong to other platforms: not found here. Every
// command but get_all_windows names its window, which must exist, even where the
// answer does not depend on it.
const CommandTable<WindowService>& WindowService::commands() {
  using Call = Invocation&;
  static const CommandTable<WindowService> table = {
      {"get_all_windows",
       [](WindowService&, App& app, Call) -> CommandResult {
         Json labels = Json::array();
         for (const auto& window : app.platform().windows()) labels.push_back(window->label());
         return labels;
       }},
      {"is_always_on_top",
       [](WindowService&, App& app, Call call) {
         return read_state(app, call, [](const WindowState& s) { return Json(s.always_on_top); });
       }},
      {"is_closable",
       [](WindowService&, App& app, Call call) {
         return read_state(app, call, [](const WindowState& s) { return Json(s.closable); });
       }},
      {"is_decorated",
       [](WindowService&, App& app, Call call) {
         return read_state(app, call, [](const WindowState& s) { return Json(s.decorated); });
       }},
      {"is_enabled",
       [](WindowService&, App& app, Call call) {
         return read_state(app, call, [](const WindowState& s) { return Json(s.enabled); });
       }},
      {"is_focused",
       [](WindowService&, App& app, Call call) {
         return read_state(app, call, [](const WindowState& s) { return Json(s.focused); });
       }},
      {"is_fullscreen",
       [](WindowService&, App& app, Call call) {
         return read_state(app, call, [](const WindowState& s) { return Json(s.fullscreen); });
       }},
      {"is_maximizable",
       [](WindowService&, App& app, Call call) {
         return read_state(app, call, [](const WindowState& s) { return Json(s.maximizable); });
       }},
      {"is_maximized",
       [](WindowService&, App& app, Call call) {
         return read_state(app, call, [](const WindowState& s) { return Json(s.maximized); });
       }},
      {"is_minimizable",
       [](WindowService&, App& app, Call call) {
         return read_state(app, call, [](const WindowState& s) { return Json(s.minimizable); });
       }},
      {"is_minimized",
       [](WindowService&, App& app, Call call) {
         return read_state(app, call, [](const WindowState& s) { return Json(s.minimized); });
       }},
      {"is_resizable",
       [](WindowService&, App& app, Call call) {
         return read_state(app, call, [](const WindowState& s) { return Json(s.resizable); });
       }},
      {"is_visible",
       [](WindowService&, App& app, Call call) {
         return read_state(app, call, [](const WindowState& s) { return Json(s.on_screen()); });
       }},
      {"inner_size",
       [](WindowService&, App& app, Call call) {
         return read_state(app, call, [](const WindowState& s) { return size_json(s.inner_size); });
       }},
      {"outer_size",
       [](WindowService&, App& app, Call call) {
         return read_state(app, call, [](const WindowState& s) { return size_json(s.outer_size); });
       }},
      {"inner_position",
       [](WindowService&, App& app, Call call) {
         return read_state(app, call, [](const WindowState& s) { return position_json(s.inner_position); });
       }},
      {"outer_position",
       [](WindowService&, App& app, Call call) {
         return read_state(app, call, [](const WindowState& s) { return position_json(s.outer_position); });
       }},
      {"scale_factor",
       [](WindowService&, App& app, Call call) {
         return read_state(app, call, [](const WindowState& s) { return Json(s.scale_factor); });
       }},
      {"title", [](WindowService&, App& app,
                   Call call) { return read_state(app, call, [](const WindowState& s) { return Json(s.title); }); }},
      {"theme",
       [](WindowService&, App& app, Call call) {
         return read_state(app, call, [](const WindowState& s) { return theme_json(s.theme); });
       }},
      {"current_monitor",
       [](WindowService&, App& app, Call call) {
         return read_state(app, call, [](const WindowState& s) { return optional_monitor_json(s.monitor); });
       }},
      {"internal_toggle_maximize",
       [](WindowService&, App& app, Call call) -> CommandResult {
         TENQUILL_TRY_ASSIGN(auto window, target_window(app, call));
         return toggle_maximize(*window);
       }},
      {"available_monitors",
       [](WindowService&, App& app, Call call) -> CommandResult {
         TENQUILL_TRY(target_window(app, call));
         return monitors_json(app);
       }},
      {"primary_monitor",
       [](WindowService&, App& app, Call call) -> CommandResult {
         TENQUILL_TRY(target_window(app, call));
         TENQUILL_TRY_ASSIGN(auto primary, app.platform().primary_monitor());
         return optional_monitor_json(primary);
       }},
      {"monitor_from_point",
       [](WindowService&, App& app, Call call) -> CommandResult {
         TENQUILL_TRY(target_window(app, call));
         return monitor_from_point(app, call);
       }},
      {"cursor_position",
       [](WindowService&, App& app, Call call) -> CommandResult {
         TENQUILL_TRY(target_window(app, call));
         TENQUILL_TRY_ASSIGN(auto cursor, app.platform().cursor_position());
         return cursor_json(cursor);
       }},
  };
  return table;
}

bool WindowService::handle_command(App& app, Invocation& call) { return commands().dispatch(*this, app, call); }

std::vector<platform::UserScript> WindowService::page_scripts(const App& app) const {
  const auto& facts = app.platform().facts();
  auto script = render_script(
      page_script("drag_region"),
      {{"drag_attribute", Json(std::string(kDragRegionAttribute))},
       {"double_click_action", Json(std::string(titlebar_double_click_name(facts.titlebar_double_click)))},
       {"double_click_on_release", Json(facts.double_click_on_release)}});
  return {platform::UserScript{script ? *script : std::string{}, platform::FrameScope::main_frame_only}};
}

}  // namespace tenquill::bridge
