#pragma once
// What the agent observed outside its operations: report and attachment receipts, grounded web
// searches, excerpts of pages it already read, and the person's steering notes for a running
// turn.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "flow_control/agent_runtime.hpp"

namespace kavro::flow_control {

inline constexpr std::size_t kExcerptLengthLimit = 16'000;
// Stored in place of a value whose text holds something secret-like.
inline constexpr std::string_view kRedacted = "[contenido sensible omitido]";

// The value, or kRedacted when its text holds something secret-like (or cannot be written).
nlohmann::json screened(const nlohmann::json& value);
inline constexpr std::uint64_t kExcerptStartLimit = 262'144;

std::expected<void, std::string> agent_record_report_receipt(AgentRuntime& runtime, std::string_view conversation,
                                                             std::string_view reference,
                                                             const std::filesystem::path& storage_root,
                                                             std::string_view report_text);

std::expected<void, std::string> agent_record_attachment_receipt(AgentRuntime& runtime, std::string_view conversation,
                                                                 const nlohmann::json& receipt);

// Records a grounded search; a secret-like query, grounding or usage is stored as a marker.
std::expected<void, std::string> agent_record_web_search(AgentRuntime& runtime, std::string_view conversation,
                                                         std::string_view query, const nlohmann::json& grounding,
                                                         const nlohmann::json& usage);

// Up to `length` characters from character `start` of a page this chat already read.
std::expected<nlohmann::json, std::string> agent_read_source_excerpt(AgentRuntime& runtime,
                                                                     std::string_view conversation,
                                                                     std::string_view operation_id,
                                                                     std::uint64_t start, std::uint64_t length);

std::expected<void, std::string> agent_push_steering_note(AgentRuntime& runtime, std::string_view conversation,
                                                          std::string_view text);
std::vector<std::string> agent_take_steering_notes(AgentRuntime& runtime, std::string_view conversation);

}  // namespace kavro::flow_control
