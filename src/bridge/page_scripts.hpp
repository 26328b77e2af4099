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

inline constexpr std::string_view kOsName = "macos";

// The events the page's bridge and the web view's reply-channel relay exchange.
inline constexpr std::string_view kReplyCallEvent = "__TENQUILL_IPC_CALL__";
inline constexpr std::string_view kReplyAnswerEvent = "__TENQUILL_IPC_REPLY__";
// JSON payloads of this many characters or more take the scheme: past a few kilobytes
// the engine carries a text more slowly over the reply channel than as a request body.
inline constexpr std::size_t kReplyChannelMaxPayload = 8192;

// The per-process scripts, rendered once.
class PageScripts {
 public:
  static support::Result<PageScripts> render(const InvokeKey& key, bool freeze_prototype);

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
