#pragma once
// Where each subsystem registers the body of a command it serves. A command without a body
// fails with COMMAND_NOT_BUILT ("Comando no disponible todavía") after its arguments have been
// read.
#include "app/commands/call.hpp"
#include "app/commands/command_args.hpp"
#include "app/commands/command_table.hpp"

#include <array>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace kavro::app {

class AppHandle;
class ManagedStates;
class TaskRuntime;

// What a body receives besides its arguments.
struct CommandContext {
  std::string_view command;
  ManagedStates& states;
  AppHandle* app;               // null only in tests that need no application
  std::string_view calling_window;
  TaskRuntime& runtime;
};

// A body returns its JSON result (null for "nothing", true or false for a flag) or its error
// text. Main-thread bodies are short; task bodies may wait for the blocking pool.
using CommandBody = std::function<CommandResult(CommandContext& context, const CommandArgs& args)>;

class CommandBodies {
 public:
  // Registers the body of command `name`. Refused for a name outside the command table and for
  // a command that has a body already. Bodies are registered during start-up, before the first
  // call, and only read afterwards.
  // With `needs_context_states` false (scripted bodies of tests) the call does not look up the
  // managed states of its table row first.
  std::expected<void, std::string> set(std::string_view name, CommandBody body, bool needs_context_states = true);

  const CommandBody* find(std::size_t index) const;
  bool needs_context_states(std::size_t index) const;
  bool has(std::string_view name) const;

 private:
  std::array<CommandBody, kCommandCount> bodies_{};
  std::array<bool, kCommandCount> needs_states_{};
};

}  // namespace kavro::app
