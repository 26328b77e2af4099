#include "bridge/window_commands.hpp"

#include <functional>
#include <map>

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

using StateGetter = std::function<Json(const WindowState&)>;

// The getters that read one snapshot of the window's state.
const std::map<std::string_view, StateGetter>& state_getters() {
  static const std::map<std::string_view, StateGetter> getters = {
      {"is_always_on_top", [](const WindowState& s) { return Json(s.always_on_top); }},
      {"is_closable", [](const WindowState& s) { return Json(s.closable); }},
      {"is_decorated", [](const WindowState& s) { return Json(s.decorated); }},
      {"is_enabled", [](const WindowState& s) { return Json(s.enabled); }},
      {"is_focused", [](const WindowState& s) { return Json(s.focused); }},
      {"is_fullscreen", [](const WindowState& s) { return Json(s.fullscreen); }},
      {"is_maximizable", [](const WindowState& s) { return Json(s.maximizable); }},
      {"is_maximized", [](const WindowState& s) { return Json(s.maximized); }},
      {"is_minimizable", [](const WindowState& s) { return Json(s.minimizable); }},
      {"is_minimized", [](const WindowState& s) { return Json(s.minimized); }},
      {"is_resizable", [](const WindowState& s) { return Json(s.resizable); }},
      {"is_visible", [](const WindowState& s) { return Json(s.on_screen()); }},
      {"inner_size", [](const WindowState& s) { return size_json(s.inner_size); }},
      {"outer_size", [](const WindowState& s) { return size_json(s.outer_size); }},
      {"inner_position", [](const WindowState& s) { return position_json(s.inner_position); }},
      {"outer_position", [](const WindowState& s) { return position_json(s.outer_position); }},
      {"scale_factor", [](const WindowState& s) { return Json(s.scale_factor); }},
      {"title", [](const WindowState& s) { return Json(s.title); }},
      {"theme", [](const WindowState& s) { return theme_json(s.theme); }},
      {"current_monitor", [](const WindowState& s) { return optional_monitor_json(s.monitor); }},
  };
  return getters;
}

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
  TENQUILL_TRY(state.maximized ? window.unmaximize() : window.maximize());
  return Json(nullptr);
}

Result<Json> run_window_command(App& app, const Invocation& call) {
  const std::string& command = call.command;
  if (command == "get_all_windows") {
    Json labels = Json::array();
    for (const auto& window : app.platform().windows()) labels.push_back(window->label());
    return labels;
  }
  TENQUILL_TRY_ASSIGN(auto window, target_window(app, call));
  if (auto getter = state_getters().find(command); getter != state_getters().end()) {
    TENQUILL_TRY_ASSIGN(auto state, window->state());
    return getter->second(state);
  }
  if (command == "internal_toggle_maximize") return toggle_maximize(*window);
  if (command == "available_monitors") return monitors_json(app);
  if (command == "primary_monitor") {
    TENQUILL_TRY_ASSIGN(auto primary, app.platform().primary_monitor());
    return optional_monitor_json(primary);
  }
  if (command == "monitor_from_point") return monitor_from_point(app, call);
  // cursor_position
  TENQUILL_TRY_ASSIGN(auto cursor, app.platform().cursor_position());
  return cursor_json(cursor);
}

bool is_window_command(std::string_view command) {
  if (state_getters().count(command) != 0) return true;
  for (std::string_view other : {"get_all_windows", "internal_toggle_maximize", "available_monitors",
                                 "primary_monitor", "monitor_from_point", "cursor_position"}) {
    if (command == other) return true;
  }
  // activity_name and scene_identifier belong to other platforms: not found here.
  return false;
}

}  // namespace

bool WindowService::handle_command(App& app, Invocation& call) {
  if (!is_window_command(call.command)) return false;
  answer_call(call, run_window_command(app, call));
  return true;
}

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
