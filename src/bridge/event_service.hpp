// The event service the page calls: listen, unlisten, emit and emit_to.
#pragma once

#include "bridge/command_table.hpp"
#include "bridge/event_bus.hpp"
#include "bridge/service.hpp"

namespace tenquill::bridge {

class EventService final : public Service {
 public:
  explicit EventService(EventBus& bus) : Service("event"), bus_(bus) {}

  bool handle_command(App& app, Invocation& call) override;
  std::vector<platform::UserScript> page_scripts(const App& app) const override;

 private:
  static const CommandTable<EventService>& commands();
  EventBus& bus_;
};

}  // namespace tenquill::bridge
