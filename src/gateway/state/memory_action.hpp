#pragma once
// The actions of the gateway's memory command (MemoryCommand::action).
#include <string_view>

namespace kavro::gateway::memory_action {

inline constexpr std::string_view kNote = "note";          // keep a note for the workspace
inline constexpr std::string_view kFeedback = "feedback";  // keep an evaluation of an answer
inline constexpr std::string_view kExport = "export";      // give the workspace's memory back
inline constexpr std::string_view kDelete = "delete";      // delete the workspace's memory, after a question

}  // namespace kavro::gateway::memory_action
