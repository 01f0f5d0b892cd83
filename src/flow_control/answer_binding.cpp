/*
 * Picks one chat's operations out of the shared journal and hands them, with the answer, to the
 * native diff check.
 */
#include "flow_control/answer_binding.hpp"

#include <vector>

#include "common/try.hpp"

namespace kavro::flow_control {

std::expected<response_delivery::NativeDiffBinding, std::string> agent_bind_chat_operations(AgentRuntime& runtime,
                                                                                            std::string_view conversation,
                                                                                            std::string_view answer) {
  // The guard lives until the return, so the check runs under the lock too; the usability test
  // must precede the first use of the journal.
  auto state = runtime.journal_state.lock();
  KAVRO_TRY(agent_journal_usable(state));
  std::vector<agent::Operation> operations;
  for (const auto& operation : state->journal.operations) {
    if (operation.conversation == conversation) operations.push_back(operation);
  }
  return response_delivery::check_native_diff(answer, operations);
}

}  // namespace kavro::flow_control
