#pragma once
// The one door from the pages to the back-end: matches a permitted call to its command, runs
// main-thread commands at once and moves task commands onto the asynchronous runtime. A call of a
// command that needs the conversation store is held, in order, while the start still reads it
// (LoadGate, app/load_gate.hpp), then dispatched as any other.
#include "app/commands/call.hpp"
#include "app/commands/command_bodies.hpp"

#include <string>
#include <string_view>

namespace kavro::app {

class AppHandle;
class ManagedStates;
class TaskRuntime;

class Dispatcher {
 public:
  Dispatcher(const CommandBodies& bodies, ManagedStates& states, TaskRuntime& runtime, AppHandle* app);

  // Called on the main thread for each call that passed the permission check. True when the
  // name is one of the commands: the call is then answered exactly once, now or later. False
  // otherwise; the caller answers "Command {} not found".
  bool dispatch(Call call);

 private:
  void run_wrapper(std::size_t index, const Call& call);

  const CommandBodies& bodies_;
  ManagedStates& states_;
  TaskRuntime& runtime_;
  AppHandle* app_;
};

std::string not_found_text(std::string_view name);

// A body's result as the call answers it: its answer, or its error text under COMMAND_FAILED.
CallOutcome call_outcome(CommandResult result);

}  // namespace kavro::app
