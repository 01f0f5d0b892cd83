#pragma once
// The local analysis of a stored reference that the person confirmed in the interface: the chat's
// ingest session held for the analysis, a receipt of the processing recorded, the session closed
// and the chat's progress left as the analysis ended.
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "common/cancel_flag.hpp"
#include "intake/intake_state.hpp"
#include "intake/local_analysis.hpp"

namespace kavro::intake {

inline constexpr std::string_view kConfirmAnalysisText = "Confirma el análisis local del archivo seleccionado";
inline constexpr std::string_view kAnalysisInterruptedText = "Análisis local interrumpido";

// Records the receipt of a finished analysis for the chat (the agent journal's receipt).
using AnalysisReceipt = std::function<std::expected<void, std::string>(std::string_view conversation,
                                                                      const LocalAnalysisReceipt& receipt)>;

// The blocking body, inside the session that intake_begin_chat_ingest opened with `cancel`:
// intake_run_local_analysis, then (only when it succeeded) `record_receipt`, whose refusal
// replaces the result; then the session is released and the chat's progress becomes
// {attachment_id, processor, status "LOCAL_ANALYZED"} or {reason, status "STOPPED"}. Returns the
// analysis receipt unchanged, or the first error.
std::expected<LocalAnalysisReceipt, std::string> intake_analyze_reference_run(IntakeState& state,
                                                                              const AnalysisReceipt& record_receipt,
                                                                              std::string_view conversation,
                                                                              std::string_view attachment,
                                                                              std::string_view profile,
                                                                              const common::CancelFlag& cancel);

// Closes a session whose analysis ended without a result: released, with {reason "Análisis local
// interrumpido", status "STOPPED"} as the chat's progress.
void intake_analysis_interrupted(IntakeState& state, std::string_view conversation);

}  // namespace kavro::intake
