#include "bridge/webview_commands.hpp"

#include <algorithm>

#include "bridge/command_target.hpp"
#include "bridge/script_template.hpp"
#include "bridge/value_shapes.hpp"

namespace tenquill::bridge {

using support::Json;
using support::Result;

namespace {

Result<Json> run_webview_command(App& app, const Invocation& call) {
  if (call.command == "get_all_webviews") {
    Json list = Json::array();
    for (const auto& window : app.platform().windows()) {
      for (const auto& webview : window->webviews()) {
        if (webview->is_destroyed()) continue;
        list.push_back(Json{{"window_label", window->label()}, {"label", webview->label()}});
      }
    }
    return list;
  }
  TENQUILL_TRY_ASSIGN(auto webview, target_webview(app, call));
  if (call.command == "webview_position") {
    TENQUILL_TRY_ASSIGN(auto position, webview->position());
    return position_json(position);
  }
  TENQUILL_TRY_ASSIGN(auto size, webview->size());
  return size_json(size);
}

bool has_developer_tools(const config::AppConfig& config) {
  return std::any_of(config.windows.begin(), config.windows.end(),
                     [](const config::WindowConfig& window) { return window.devtools.value_or(false); });
}

Result<Json> toggle_devtools(App& app, const Invocation& call) {
  TENQUILL_TRY_ASSIGN(auto webview, target_webview(app, call));
  TENQUILL_TRY(webview->toggle_inspector());
  return Json(nullptr);
}

}  // namespace

bool WebviewService::handle_command(App& app, Invocation& call) {
  const std::string& command = call.command;
  if (command == "internal_toggle_devtools") {
    // Only a build whose windows have developer tools knows the command; elsewhere it
    // is not found.
    if (!has_developer_tools(app.config())) return false;
    answer_call(call, toggle_devtools(app, call));
    return true;
  }
  if (command != "get_all_webviews" && command != "webview_position" && command != "webview_size") return false;
  answer_call(call, run_webview_command(app, call));
  return true;
}

std::vector<platform::UserScript> WebviewService::page_scripts(const App& /*app*/) const {
  return {platform::UserScript{std::string(page_script("print_override")), platform::FrameScope::main_frame_only}};
}

}  // namespace tenquill::bridge
