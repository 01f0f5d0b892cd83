#include "flow_control/answer_binding.hpp"

#include <vector>

namespace kavro::flow_control {

std::expected<response_delivery::NativeDiffBinding, std::string> agent_bind_chat_operations(AgentRuntime& runtime,
                                                                                            std::string_view conversation,
                                                                                            std::string_view answer) {
  auto state = runtime.journal_state.lock();
  if (state.poisoned()) return std::unexpected(std::string(kStateBusy));
  if (auto legible = agent_journal_guard_legible(state->journal_illegible); !legible) {
    return std::unexpected(legible.error());
  }
  std::vector<agent::Operation> operations;
  for (const auto& operation : state->journal.operations) {
    if (operation.conversation == conversation) operations.push_back(operation);
  }
  return response_delivery::check_native_diff(answer, operations);
}

}  // namespace kavro::flow_control
