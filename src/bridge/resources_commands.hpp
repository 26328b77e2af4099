// The resources service the page calls: "plugin:resources|close" drops an object of
// the resource table by rid. Main thread.
#pragma once

#include <memory>

#include "bridge/command_table.hpp"
#include "bridge/resource_table.hpp"
#include "bridge/service.hpp"

namespace tenquill::bridge {

class ResourcesService final : public Service {
 public:
  explicit ResourcesService(std::shared_ptr<ResourceTable> table) : Service("resources"), table_(std::move(table)) {}

  bool handle_command(App& app, Invocation& call) override;

 private:
  static const CommandTable<ResourcesService>& commands();
  std::shared_ptr<ResourceTable> table_;
};

// Reads the `rid` argument (an unsigned 32-bit number).
support::Result<Rid> rid_argument(const Invocation& call, const char* key = "rid");

}  // namespace tenquill::bridge
