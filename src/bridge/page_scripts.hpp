// The scripts every page of a web view gets at document start, in order: the web view
// layer's own ipc script, presence, invoke, metadata, the initialisation bundle, the
// services' scripts and, when enabled, the zoom hot keys.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bridge/invoke_key.hpp"
#include "platform/platform_types.hpp"
#include "support/result.hpp"

namespace tenquill::bridge {

// The events the page's bridge and the web view's reply-channel relay exchange.
inline constexpr std::string_view kReplyCallEvent = "__TENQUILL_IPC_CALL__";
inline constexpr std::string_view kReplyAnswerEvent = "__TENQUILL_IPC_REPLY__";
// JSON payloads of this many characters or more take the scheme: past a few kilobytes
// the engine carries a text more slowly over the reply channel than as a request body.
inline constexpr std::size_t kReplyChannelMaxPayload = 8192;

// The page's names of the platform's facts: the primary modifier as the key event's
// flag ("ctrl" or "meta"), the title bar's double click as the drag region acts on it.
std::string_view primary_modifier_name(platform::PrimaryModifier modifier);
std::string_view titlebar_double_click_name(platform::TitlebarDoubleClick action);

// The per-process scripts, rendered once.
class PageScripts {
 public:
  // `facts` tell the page which system it runs on and which modifier its zoom keys take.
  static support::Result<PageScripts> render(const InvokeKey& key, bool freeze_prototype,
                                             const platform::PlatformFacts& facts);

  std::vector<platform::UserScript> script_set(std::string_view webview_ipc_script, std::string_view window_label,
                                               std::string_view webview_label,
                                               const std::vector<platform::UserScript>& service_scripts,
                                               const std::optional<std::string>& zoom_script) const;

  // The zoom hot keys, for windows whose configuration enables them.
  const std::string& zoom_hotkeys_script() const { return zoom_; }
  const std::string& invoke_script() const { return invoke_; }
  const std::string& init_bundle() const { return bundle_; }

 private:
  std::string presence_;
  std::string invoke_;
  std::string bundle_;
  std::string zoom_;
};

}  // namespace tenquill::bridge
