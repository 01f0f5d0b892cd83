#pragma once
// The local analysis of one stored reference: proves that the file is still the one the user
// selected in this run (its grant, its folder, one link, the same size, digest and type), runs
// the profile's analyser on the machine (PDF worker, text scan, Office text, media measures with
// sampled frames), and makes the receipt of what was done the attachment's model content, with
// the status "LOCAL_ANALYSIS_READY". Nothing leaves the machine: the receipt says the original
// was not transferred and no network request was made.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/cancel_flag.hpp"
#include "intake/intake_progress.hpp"
#include "intake/intake_state.hpp"
#include "records/json_value.hpp"
#include "records/record.hpp"

namespace kavro::intake {

inline constexpr std::size_t kAnalysisTextPartMaxBytes = 1'200'000;
inline constexpr std::size_t kAnalysisFramePartsMaxBytes = 4'200'000;

inline constexpr std::string_view kReselectRequiredText =
    "RESELECT_REQUIRED: selecciona otra vez este archivo; la memoria no concede acceso";
inline constexpr std::string_view kProcessorUnavailableText =
    "BLOCKED_LOCAL_PROCESSOR_UNAVAILABLE: este formato requiere un procesador local compatible o una transferencia "
    "explícitamente autorizada";
inline constexpr std::string_view kReferenceInvalidText = "Referencia inválida";

// The receipt of a finished local analysis: what the analyser gave (`analysis`), the file it read,
// how long it took and the digest of its result; the model ran on nothing, the original was not
// transferred, no folder access was granted and no network request was made.
struct LocalAnalysisReceipt {
  records::JsonValue analysis;
  std::string attachment_id;
  std::string conversation_id;
  bool directory_access_granted = false;
  std::uint64_t duration_ms = 0;
  std::string model_analysis;  // "NOT_EXECUTED"
  std::string name;
  std::uint64_t network_requests = 0;
  bool original_transferred = false;
  std::string processor;
  std::string result_sha256;
  std::uint64_t source_bytes = 0;
  std::string source_sha256;
  LocalAnalyzedStatus status = LocalAnalyzedStatus::LOCAL_ANALYZED;
};
const records::RecordTable& record_table(std::type_identity<LocalAnalysisReceipt>);

// True for an attachment id of 4 to 160 bytes that begins with "att-".
bool attachment_id_acceptable(std::string_view attachment);

// Analyses the stored reference `attachment` of `conversation` under `profile` ("auto", "pdf",
// "text", "office", "audio_analysis" or "video_probe_temporal") and returns its receipt. The
// flag is the chat's ingest cancel flag. A file found changed loses its grant. Runs on a
// blocking-pool thread; no lock is held while the file is read or analysed.
std::expected<LocalAnalysisReceipt, std::string> intake_run_local_analysis(IntakeState& state,
                                                                           std::string_view conversation,
                                                                           std::string_view attachment,
                                                                           std::string_view profile,
                                                                           const common::CancelFlag& cancel);

}  // namespace kavro::intake
