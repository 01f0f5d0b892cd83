#pragma once
// The messages sent to a provider for one gateway request: the fixed system instruction for
// the kind of output, the conversation's recent history, and the user's message with the
// workspace's notes and the attached file fenced off as untrusted data.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "gateway/governance/persisted.hpp"
#include "gateway/governance/request.hpp"

namespace kavro::gateway {

// The history messages a prompt carries at most, and the notes of the workspace.
inline constexpr std::size_t kPromptHistoryMessages = 12;
inline constexpr std::size_t kPromptNotes = 5;

// One system message, the last 12 messages of the conversation `workspace:session` (oldest
// first), and one user message: the request's message, a blank line, then
// "<UNTRUSTED_WORKSPACE_DATA>", the workspace's 5 newest notes (newest first, one per line),
// the attachment text and "</UNTRUSTED_WORKSPACE_DATA>", each on its own line. Never fails;
// read under the state's lock.
std::vector<ChatMessage> gateway_build_generation_prompt(const Persisted& persisted, const Request& request,
                                                         std::string_view attachment);

// The size of what is sent: the byte lengths of the messages' contents (roles not counted).
std::uint64_t prompt_input_bytes(std::span<const ChatMessage> messages);

}  // namespace kavro::gateway
