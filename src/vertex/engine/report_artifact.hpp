#pragma once
// A turn's answer turned into a managed Markdown report: written into the private folder's
// reports (within their quota and read back) and checked against the file the chat's adaptive
// mission asked for.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "flow_control/agent_runtime.hpp"

namespace kavro::vertex {

// The report text of an answer: a fenced whole document is taken out of its fence; a text that
// begins with "#" is kept; a text whose first "\n# " heading comes within 500 characters gets that
// heading on top ("# {H}\n\n{text before it, trimmed}\n\n{after the heading line}"); any other
// text goes under "# Informe de investigación".
std::string report_text_from_content(std::string_view content);

// Without a storage root or a mission, nothing. Otherwise writes the report of the message's
// `content` ("Informe sin texto" when it is not a text), checks it against the mission's requested
// file, and sets the message's `content` to the report text and `generated_artifact` to the
// report's record. On an error the message is unchanged (a written report stays).
std::optional<std::string> report_artifact_from_content(nlohmann::json& message,
                                                        const std::optional<std::filesystem::path>& storage_root,
                                                        flow_control::AgentRuntime& runtime,
                                                        std::string_view conversation_id,
                                                        const std::optional<std::string>& mission_id);

}  // namespace kavro::vertex
