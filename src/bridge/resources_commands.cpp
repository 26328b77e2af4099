/*
 * Closes a resource in a fixed order: its table entry goes first, then on_close runs, then the
 * call resolves.
 */
#include "bridge/resources_commands.hpp"

#include "bridge/command_target.hpp"

namespace tenquill::bridge {

support::Result<Rid> rid_argument(const Invocation& call, const char* key) {
  return required_u32(call, key);
}

bool ResourcesService::handle_command(App& app, Invocation& call) {
  if (call.command != "close") return false;
  auto rid = rid_argument(call);
  // The comma expression rejects the call and still returns true, because the command was
  // recognised.
  if (!rid) return call.responder.reject_message(rid.error().message), true;
  auto closed = table_->take(*rid);
  if (!closed) return call.responder.reject_message(invalid_rid_text(*rid)), true;
  closed->on_close(app);
  call.responder.resolve(nullptr);
  return true;
}

}  // namespace tenquill::bridge
