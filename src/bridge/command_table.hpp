// A service's commands as one table: each entry names a command, the function that
// runs it and the thread it runs on. A handler returns the call's result, and the
// table answers the call from it: the value resolves the call (a binary value, made
// with `Json::binary`, as bytes), the error rejects it with the error's text. A
// command that answers its call itself, now or later, returns `answered_by_command()`.
//
// A table holds a few dozen commands at most: lookup walks it in its order, and the
// names' lengths, compared first, turn most of them away at once.
#pragma once

#include <algorithm>
#include <cassert>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "bridge/app.hpp"
#include "bridge/invocation.hpp"
#include "bridge/service.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace tenquill::bridge {

using CommandResult = support::Result<support::Json>;

// Where a command runs: on the main thread as the call arrives, or on the worker pool
// with the call moved there (refused with kShellShuttingDown once the pool stops).
enum class RunsOn { main_thread, workers };

// The value of a command that answers its call itself: the table leaves the call alone.
support::Json answered_by_command();

// Answers `call` from a handler's result, as described above.
void answer_from_result(const Invocation& call, CommandResult result);

template <typename Self>
struct Command {
  using Handler = CommandResult (*)(Self& service, App& app, Invocation& call);
  std::string_view name;
  Handler run;
  RunsOn runs_on = RunsOn::main_thread;
};

template <typename Self>
class CommandTable {
 public:
  CommandTable(std::initializer_list<Command<Self>> commands) : commands_(commands) {
    for (auto command = commands_.begin(); command != commands_.end(); ++command) {
      assert(std::none_of(commands_.begin(), command, [&](const auto& other) { return other.name == command->name; }) &&
             "a command is named once");
    }
  }

  // The command of that name, or none.
  const Command<Self>* find(std::string_view name) const {
    for (const Command<Self>& command : commands_) {
      if (command.name == name) return &command;
    }
    return nullptr;
  }

  // Main thread: runs the call's command and answers the call from its result; false
  // when the table has no such command (the call is then not answered here).
  bool dispatch(Self& service, App& app, Invocation& call) const {
    const Command<Self>* command = find(call.command);
    if (command == nullptr) return false;
    if (command->runs_on == RunsOn::main_thread) {
      answer_from_result(call, command->run(service, app, call));
    } else {
      run_on_workers(app, call, [&service, &app, run = command->run](Invocation& job) {
        answer_from_result(job, run(service, app, job));
      });
    }
    return true;
  }

 private:
  std::vector<Command<Self>> commands_;
};

}  // namespace tenquill::bridge
