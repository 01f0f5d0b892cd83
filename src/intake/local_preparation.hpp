#pragma once
// The local preparation of a chat's attachments before a turn: every attachment that is still
// only a descriptor (or is large and was neither analysed, blocked nor reduced) is analysed on
// the machine with the profile "auto"; one that cannot be analysed is not dropped but blocked,
// its content replaced by a statement that local processing was blocked and the file was not
// transferred, so that the model is told what it does not know.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/cancel_flag.hpp"
#include "intake/intake_state.hpp"
#include "records/attachment_records.hpp"

namespace kavro::intake {

inline constexpr std::string_view kBlockedAnalysisStatus = "BLOCKED_LOCAL_ANALYSIS";
inline constexpr std::string_view kPreparationBusyText = "Ya hay una ingesta o análisis activo en este chat";
inline constexpr std::string_view kPreparationCancelledText = "Preparación de adjuntos cancelada";

// One receipt per chosen attachment, in the chat's order: the analysis receipt, or the blocked
// receipt {attachment_id, conversation_id, model_analysis, name, network_requests,
// original_transferred, reason, source_bytes, source_sha256, status}. `ids` limits the choice to
// those attachments. While it runs, `cancel` is the chat's ingest flag (so the cancel command
// reaches it) and its final progress is published; with nothing to prepare it returns at once.
// Runs on a blocking-pool thread.
std::expected<std::vector<nlohmann::json>, std::string> intake_prepare_local(
    IntakeState& state, std::string_view conversation, const common::CancelFlag& cancel,
    const std::optional<std::vector<std::string>>& ids);

// The analysis of the chosen records in order, blocking each one whose analysis fails.
std::expected<std::vector<nlohmann::json>, std::string> intake_local_analysis_policy(
    const std::vector<records::ChatAttachment>& chosen, const common::CancelFlag& cancel, IntakeState& state,
    std::string_view conversation);

}  // namespace kavro::intake
