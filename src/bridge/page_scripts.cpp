#include "bridge/page_scripts.hpp"

#include "bridge/channel.hpp"
#include "bridge/event_bus.hpp"
#include "bridge/image_commands.hpp"
#include "bridge/script_template.hpp"

namespace tenquill::bridge {

using platform::FrameScope;
using platform::UserScript;
using support::Json;

std::string_view primary_modifier_name(platform::PrimaryModifier modifier) {
  return modifier == platform::PrimaryModifier::command ? "meta" : "ctrl";
}

std::string_view titlebar_double_click_name(platform::TitlebarDoubleClick action) {
  switch (action) {
    case platform::TitlebarDoubleClick::toggle_maximize: return "toggle_maximize";
    case platform::TitlebarDoubleClick::minimize: return "minimize";
    case platform::TitlebarDoubleClick::none: break;
  }
  return "none";
}

support::Result<PageScripts> PageScripts::render(const InvokeKey& key, bool freeze_prototype,
                                                 const platform::PlatformFacts& facts) {
  PageScripts scripts;
  scripts.presence_ = std::string(page_script("presence"));

  auto invoke = render_script(
      page_script("invoke"),
      {{"process_ipc_message_fn", RawScript{std::string(page_script("process_ipc_message"))}},
       {"os_name", Json(facts.os_name)},
       {"fetch_channel_data_command", Json(std::string(kChannelFetchCommand))},
       {"invoke_key", Json(key.text())},
       {"reply_call_event", Json(std::string(kReplyCallEvent))},
       {"reply_event", Json(std::string(kReplyAnswerEvent))},
       {"reply_channel_max_payload", Json(kReplyChannelMaxPayload)},
       // They keep the scheme, which carries their bytes and headers as
       // they are: the fetch reads a request header, the pixels are bytes.
       {"scheme_commands", Json::array({std::string(kChannelFetchCommand), std::string(kImagePixelsCommand)})}});
  if (!invoke) return std::move(invoke).take_error();
  scripts.invoke_ = std::move(invoke).value();

  auto pattern = render_script(page_script("pattern"), {{"pattern", Json{{"pattern", "brownfield"}}}});
  if (!pattern) return std::move(pattern).take_error();
  auto events = render_script(page_script("event_init"), {{"listeners_function", Json(kListenersFunction)},
                                                          {"listeners_object", Json(kListenersObject)}});
  if (!events) return std::move(events).take_error();
  auto bundle = render_script(
      page_script("init"),
      {{"freeze_prototype", RawScript{freeze_prototype ? std::string(page_script("freeze_prototype")) : std::string{}}},
       {"pattern_script", RawScript{std::move(pattern).value()}},
       {"ipc_script", RawScript{std::string(page_script("ipc_protocol"))}},
       {"core_script", RawScript{std::string(page_script("core"))}},
       {"event_initialization_script", RawScript{std::move(events).value()}}});
  if (!bundle) return std::move(bundle).take_error();
  scripts.bundle_ = std::move(bundle).value();
  auto zoom = render_script(page_script("zoom_hotkeys"),
                            {{"primary_modifier", Json(std::string(primary_modifier_name(facts.primary_modifier)))}});
  if (!zoom) return std::move(zoom).take_error();
  scripts.zoom_ = std::move(zoom).value();
  return scripts;
}

std::vector<UserScript> PageScripts::script_set(std::string_view webview_ipc_script, std::string_view window_label,
                                                std::string_view webview_label,
                                                const std::vector<UserScript>& service_scripts,
                                                const std::optional<std::string>& zoom_script) const {
  std::vector<UserScript> set;
  // Five fixed scripts, the services' own and one place for the zoom script: with three service
  // scripts this reserves nine, so no push reallocates.
  set.reserve(5 + service_scripts.size() + 1);
  set.push_back({std::string(webview_ipc_script), FrameScope::main_frame_only});
  set.push_back({presence_, FrameScope::main_frame_only});
  set.push_back({invoke_, FrameScope::main_frame_only});
  // Rendered on each call, as the labels belong to one web view. They become quoted JSON literals
  // first and can then go in as script text.
  auto metadata = render_script(page_script("metadata"),
                                {{"window_label", RawScript{support::json_string_literal(window_label)}},
                                 {"webview_label", RawScript{support::json_string_literal(webview_label)}}});
  // A failed render leaves an empty script here, so the others keep their positions.
  set.push_back({metadata ? *metadata : std::string{}, FrameScope::main_frame_only});
  set.push_back({bundle_, FrameScope::main_frame_only});
  // Service scripts keep the frame scope they came with, unlike the fixed ones, and run after the
  // bundle.
  for (const auto& script : service_scripts) set.push_back(script);
  if (zoom_script) set.push_back({*zoom_script, FrameScope::main_frame_only});
  return set;
}

}  // namespace tenquill::bridge
