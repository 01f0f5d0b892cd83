/*
 * Routes a named call to its body and sends the reply. `dispatch` finds the table index, holds the
 * call if the load gate is closed, and otherwise goes to `run_wrapper` either directly or in a
 * runtime task. `run_wrapper` checks the managed states, then the arguments, then whether a body
 * exists, so the earliest failure decides the answer. The same index selects the table entry and
 * the body.
 */
#include "app/commands/dispatcher.hpp"

#include "app/load_gate.hpp"
#include "app/managed_states.hpp"
#include "app/runtime/task_runtime.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>
#include <memory>

namespace kavro::app {

using records::CommandFailure;
using records::FailureCode;

// The answer of a body that ended by an exception instead of a result: the call is still
// answered once, and the process goes on.
constexpr std::string_view kInterruptedText = "Comando interrumpido";

std::string not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }

CallOutcome call_outcome(CommandResult result) {
  if (result) return std::move(*result);
  return std::unexpected(CommandFailure{FailureCode::COMMAND_FAILED, std::move(result.error())});
}

namespace {

std::unexpected<CommandFailure> failure(FailureCode code, std::string text) {
  return std::unexpected(CommandFailure{code, std::move(text)});
}

}  // namespace

Dispatcher::Dispatcher(const CommandBodies& bodies, ManagedStates& states, TaskRuntime& runtime, AppHandle* app)
    : bodies_(bodies), states_(states), runtime_(runtime), app_(app) {}

bool Dispatcher::dispatch(Call call) {
  auto index = match_command(call.name);
  if (!index) return false;
  const CommandSpec& spec = command_table()[*index];
  // A call of the conversation store waits, in order, while the start still reads it.
  if (std::ranges::find(spec.context(), ContextItem::VertexState) != spec.context().end()) {
    if (auto gate = states_.get<LoadGate>(); gate && gate->closed()) {
      auto held = std::make_shared<Call>(std::move(call));
      // Goes back through `dispatch` and not straight to `run_wrapper`, so the released call still
      // gets its thread chosen by `runs_on`.
      gate->hold([this, held] { (void)dispatch(std::move(*held)); });
      return true;
    }
  }
  if (spec.runs_on == RunsOn::Main) {
    run_wrapper(*index, call);
    return true;
  }
  auto shared = std::make_shared<Call>(std::move(call));
  // The shared pointer keeps the call alive after `dispatch` returns. The task also uses a bare
  // `this`, so the dispatcher must outlive its tasks.
  runtime_.spawn([this, index = *index, shared] { run_wrapper(index, *shared); });
  return true;
}

void Dispatcher::run_wrapper(std::size_t index, const Call& call) {
  const CommandSpec& spec = command_table()[index];
  const CommandBody* body = bodies_.find(index);
  // Some bodies opt out of this check and deal with a missing state themselves. With no body it is
  // skipped, and the call goes on to the argument check.
  if (body != nullptr && bodies_.needs_context_states(index)) {
    for (ContextItem item : spec.context()) {
      auto name = context_state_name(item);
      if (!name.empty() && !states_.has(name)) {
        call.reply.send(failure(FailureCode::COMMAND_FAILED,
                                fmt::format("state not managed for field `{}` on command `{}`", name, spec.name)));
        return;
      }
    }
  }
  // Arguments are read even when there is no body, so a malformed call to an unbuilt command gets
  // ARGUMENTS_INVALID.
  auto args = read_command_args(spec, call);
  if (!args) {
    call.reply.send(failure(FailureCode::ARGUMENTS_INVALID, std::move(args.error())));
    return;
  }
  if (body == nullptr) {
    call.reply.send(failure(FailureCode::COMMAND_NOT_BUILT, std::string(records::kNotBuiltText)));
    return;
  }
  CommandContext context{spec.name, states_, app_, call.window, runtime_};
  try {
    call.reply.send(call_outcome((*body)(context, *args)));
  } catch (const std::exception&) {
    call.reply.send(failure(FailureCode::COMMAND_INTERRUPTED, std::string(kInterruptedText)));
  } catch (...) {
    call.reply.send(failure(FailureCode::COMMAND_INTERRUPTED, std::string(kInterruptedText)));
  }
}

}  // namespace kavro::app
