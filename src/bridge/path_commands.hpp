// The path service the page calls ("plugin:path|…"): path texts (join, normalize,
// basename, dirname, extname, is_absolute), resolution against the working folder
// and the base directories of the platform's folder system, the application's own
// named after its identifier. Its page script publishes the separator and delimiter.
// Commands run on the main thread and touch no file.
#pragma once

#include "bridge/command_table.hpp"
#include "bridge/service.hpp"

namespace tenquill::bridge {

class PathService final : public Service {
 public:
  PathService() : Service("path") {}

  bool handle_command(App& app, Invocation& call) override;
  std::vector<platform::UserScript> page_scripts(const App& app) const override;

 private:
  static const CommandTable<PathService>& commands();
};

}  // namespace tenquill::bridge
