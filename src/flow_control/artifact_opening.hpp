#pragma once
// Opening the file a completed agent operation wrote, in the person's default application, only
// once it is proven to still be that file: the chat's live folder, an allowed file type, a
// single-link regular file inside the folder, and the digest the operation recorded.
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "flow_control/agent_runtime.hpp"

namespace kavro::flow_control {

inline constexpr std::size_t kOpenedArtifactByteLimit = 1'048'576;

// Hands an absolute path to the desktop's default application; false when none could take it.
using OpenWithDefaultApplication = std::function<bool(const std::string& path)>;

// Checks the output of the chat's completed operation and, when it is unchanged, opens it with
// `open`. The journal stays locked throughout, so nothing the agent does can change the file
// between the check and the hand-over.
std::expected<void, std::string> agent_open_artifact(AgentRuntime& runtime, std::string_view conversation,
                                                     std::string_view operation_id,
                                                     const OpenWithDefaultApplication& open);

}  // namespace kavro::flow_control
