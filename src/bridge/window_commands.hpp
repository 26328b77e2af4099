// The window service the page calls ("plugin:window|…"): the window getters, the
// monitors and the pointer, the window list and the maximize toggle of the drag
// regions. Its page script is the drag-region script.
//
// Commands run on the main thread, where window queries answer at once.
#pragma once

#include <string_view>

#include "bridge/command_table.hpp"
#include "bridge/service.hpp"

namespace tenquill::bridge {

inline constexpr std::string_view kDragRegionAttribute = "data-tenquill-drag-region";

class WindowService final : public Service {
 public:
  WindowService() : Service("window") {}

  bool handle_command(App& app, Invocation& call) override;
  std::vector<platform::UserScript> page_scripts(const App& app) const override;

 private:
  static const CommandTable<WindowService>& commands();
};

}  // namespace tenquill::bridge
