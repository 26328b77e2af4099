// The path service the page calls ("plugin:path|…"): path texts (join, normalize,
// basename, dirname, extname, is_absolute), resolution against the working folder
// and the base directories. Its page script publishes the separator and delimiter.
// Commands run on the main thread and touch no file.
#pragma once

#include "bridge/base_directories.hpp"
#include "bridge/service.hpp"

namespace tenquill::bridge {

class PathService final : public Service {
 public:
  // `environment` is read once, when the service is made.
  explicit PathService(FolderEnvironment environment) : Service("path"), environment_(std::move(environment)) {}

  bool handle_command(App& app, Invocation& call) override;
  std::vector<platform::UserScript> page_scripts(const App& app) const override;

 private:
  const FolderEnvironment environment_;
};

}  // namespace tenquill::bridge
