#include "bridge/command_table.hpp"

#include <utility>

namespace tenquill::bridge {

using support::Json;

Json answered_by_command() { return Json(Json::value_t::discarded); }

void answer_from_result(const Invocation& call, CommandResult result) {
  if (!result) return call.responder.reject_message(result.error().message);
  Json& value = result.value();
  if (value.is_discarded()) return;  // the command answers the call itself
  if (value.is_binary()) return call.responder.resolve_bytes(std::move(static_cast<Bytes&>(value.get_binary())));
  call.responder.resolve(value);
}

}  // namespace tenquill::bridge
