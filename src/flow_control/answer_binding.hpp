#pragma once
// Binding an answer's diff blocks to the chat's recorded operations, for the turn engine.
#include <expected>
#include <string>
#include <string_view>

#include "flow_control/agent_runtime.hpp"
#include "response_delivery/native_diff.hpp"

namespace kavro::flow_control {

// check_native_diff over `answer` and copies of every operation of the chat, in journal order,
// taken under the journal lock. "Estado ocupado" on a poisoned journal lock, "Registro R7
// ilegible; original preservado" when the journal could not be read at start.
std::expected<response_delivery::NativeDiffBinding, std::string> agent_bind_chat_operations(AgentRuntime& runtime,
                                                                                            std::string_view conversation,
                                                                                            std::string_view answer);

}  // namespace kavro::flow_control
