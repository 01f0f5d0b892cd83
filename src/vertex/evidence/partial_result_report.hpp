#pragma once
// The honest answer of a turn stopped before the model wrote its own: a Markdown report built
// from the operations the turn observed alone (what was done, what failed, what it does not
// claim), with the turn's envelope, for the verification "PARTIAL_RESOURCE_CHECKPOINT".
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "agent/operation.hpp"

namespace kavro::vertex {

// The reason code for a provider that stopped answering; it has its own heading.
inline constexpr std::string_view kProviderUnavailable = "PROVIDER_UNAVAILABLE";
// At most this many observed-work lines and failure lines.
inline constexpr std::size_t kReportDoneLines = 24;
inline constexpr std::size_t kReportFailureLines = 8;

// The assistant message {automatic_compaction, content, limits {dispatch_window_ms 1800000,
// model_turns 70, observed_tokens 1200000}, official_context_tokens, operations, reason, role
// "assistant", turn_total_tokens, verification "PARTIAL_RESOURCE_CHECKPOINT"}.
// `operations` is a JSON array of operation records (an entry's `status`, the `capability`,
// `path` and `query` of its `proposal`, and the `url` and `error` of its `result` are read;
// what is not a text counts as empty); it is carried into the message unchanged.
nlohmann::json mission_partial_result_report(std::string_view reason, const nlohmann::json& operations,
                                             std::uint64_t turn_total_tokens,
                                             std::uint64_t official_context_tokens,
                                             const nlohmann::json& automatic_compaction);

// The same from the journal's operation records, each carried in its stored JSON form.
nlohmann::json mission_partial_result_report(std::string_view reason, std::span<const agent::Operation> operations,
                                             std::uint64_t turn_total_tokens,
                                             std::uint64_t official_context_tokens,
                                             const nlohmann::json& automatic_compaction);

}  // namespace kavro::vertex
