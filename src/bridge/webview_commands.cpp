#include "bridge/webview_commands.hpp"

#include <algorithm>

#include "bridge/command_target.hpp"
#include "bridge/script_template.hpp"
#include "bridge/value_shapes.hpp"

namespace tenquill::bridge {

using support::Json;

namespace {

bool has_developer_tools(const config::AppConfig& config) {
  return std::any_of(config.windows.begin(), config.windows.end(),
                     [](const config::WindowConfig& window) { return window.devtools.value_or(false); });
}

}  // namespace

const CommandTable<WebviewService>& WebviewService::commands() {
  static const CommandTable<WebviewService> table = {
      {"get_all_webviews",
       [](WebviewService&, App& app, Invocation&) -> CommandResult {
         Json list = Json::array();
         for (const auto& window : app.platform().windows()) {
           for (const auto& webview : window->webviews()) {
             if (webview->is_destroyed()) continue;
             list.push_back(Json{{"window_label", window->label()}, {"label", webview->label()}});
           }
         }
         return list;
       }},
      {"webview_position",
       [](WebviewService&, App& app, Invocation& call) -> CommandResult {
         TENQUILL_TRY_ASSIGN(auto webview, target_webview(app, call));
         TENQUILL_TRY_ASSIGN(auto position, webview->position());
         return position_json(position);
       }},
      {"webview_size",
       [](WebviewService&, App& app, Invocation& call) -> CommandResult {
         TENQUILL_TRY_ASSIGN(auto webview, target_webview(app, call));
         TENQUILL_TRY_ASSIGN(auto size, webview->size());
         return size_json(size);
       }},
      {"internal_toggle_devtools",
       [](WebviewService&, App& app, Invocation& call) -> CommandResult {
         TENQUILL_TRY_ASSIGN(auto webview, target_webview(app, call));
         TENQUILL_TRY(webview->toggle_inspector());
         return Json(nullptr);
       }},
  };
  return table;
}

bool WebviewService::handle_command(App& app, Invocation& call) {
  // Only a build whose windows have developer tools knows internal_toggle_devtools;
  // elsewhere it is not found.
  if (call.command == "internal_toggle_devtools" && !has_developer_tools(app.config())) return false;
  return commands().dispatch(*this, app, call);
}

std::vector<platform::UserScript> WebviewService::page_scripts(const App& /*app*/) const {
  return {platform::UserScript{std::string(page_script("print_override")), platform::FrameScope::main_frame_only}};
}

}  // namespace tenquill::bridge
