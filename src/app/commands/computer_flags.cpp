/*
 * Lets the page stop, query and answer a computer-use run through the shared flags, without
 * touching the run itself. The bodies look the state up on each call and tolerate its absence.
 */
#include "app/commands/computer_flags.hpp"

#include "app/commands/command_bodies.hpp"
#include "app/commands/typed_answer.hpp"
#include "app/managed_states.hpp"

#include <nlohmann/json.hpp>

namespace kavro::app {

void register_computer_flag_commands(CommandBodies& bodies) {
  (void)bodies.set("computer_stop", [](CommandContext& context, const CommandArgs&) -> CommandResult {
    // Raising the flag does not wait for anything, so the null answer does not mean the run has
    // ended.
    if (auto flags = context.states.get<ComputerUseFlags>()) flags->stop.store(true);
    return nlohmann::json();
  });
  (void)set_answering<bool>(bodies, "computer_running",
                            [](CommandContext& context, const CommandArgs&) -> std::expected<bool, std::string> {
                              auto flags = context.states.get<ComputerUseFlags>();
                              // A missing state reads as not running instead of as an error.
                              return flags && flags->running.load();
                            });
  // The answer to the question the run asks; one given while none is asked is overwritten by the
  // next question.
  (void)bodies.set("computer_confirm", [](CommandContext& context, const CommandArgs& args) -> CommandResult {
    if (auto flags = context.states.get<ComputerUseFlags>()) {
      flags->set_slot(args.boolean("allow") ? computer::kSlotAllowed : computer::kSlotRefused);
    }
    return nlohmann::json();
  });
}

}  // namespace kavro::app
