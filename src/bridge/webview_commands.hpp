// The web view service the page calls ("plugin:webview|…"): the list of web views
// and their position and size. Its page script overrides `window.print`.
// Commands run on the main thread.
#pragma once

#include "bridge/command_table.hpp"
#include "bridge/service.hpp"

namespace tenquill::bridge {

class WebviewService final : public Service {
 public:
  WebviewService() : Service("webview") {}

  bool handle_command(App& app, Invocation& call) override;
  std::vector<platform::UserScript> page_scripts(const App& app) const override;

 private:
  static const CommandTable<WebviewService>& commands();
};

}  // namespace tenquill::bridge
