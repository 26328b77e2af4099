#include "bridge/resources_commands.hpp"

#include "bridge/command_target.hpp"

namespace tenquill::bridge {

support::Result<Rid> rid_argument(const Invocation& call, const char* key) { return required_u32(call, key); }

const CommandTable<ResourcesService>& ResourcesService::commands() {
  static const CommandTable<ResourcesService> table = {
      {"close",
       [](ResourcesService& s, App& app, Invocation& call) -> CommandResult {
         TENQUILL_TRY_ASSIGN(auto rid, rid_argument(call));
         auto closed = s.table_->take(rid);
         if (!closed) return support::Error{invalid_rid_text(rid)};
         closed->on_close(app);
         return support::Json(nullptr);
       }},
  };
  return table;
}

bool ResourcesService::handle_command(App& app, Invocation& call) { return commands().dispatch(*this, app, call); }

}  // namespace tenquill::bridge
