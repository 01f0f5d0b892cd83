#include "intake/reference_analysis.hpp"

#include <nlohmann/json.hpp>

#include "intake/ingest_session.hpp"
#include "intake/local_analysis.hpp"
#include "records/json_members.hpp"

namespace kavro::intake {
namespace {

void publish_stopped(IntakeState& state, std::string_view conversation, const std::string& reason) {
  intake_publish_progress(state, conversation, nlohmann::json{{"reason", reason}, {"status", kIngestStoppedStatus}});
}

}  // namespace

std::expected<nlohmann::json, std::string> intake_analyze_reference_run(IntakeState& state,
                                                                        const AnalysisReceipt& record_receipt,
                                                                        std::string_view conversation,
                                                                        std::string_view attachment,
                                                                        std::string_view profile,
                                                                        const common::CancelFlag& cancel) {
  auto result = intake_run_local_analysis(state, conversation, attachment, profile, cancel);
  if (result) {
    if (auto recorded = record_receipt(conversation, *result); !recorded) {
      result = std::unexpected(std::move(recorded.error()));
    }
  }
  intake_release_chat_ingest(state, conversation);
  if (!result) {
    publish_stopped(state, conversation, result.error());
    return result;
  }
  const nlohmann::json* processor = records::find_member(*result, "processor");
  intake_publish_progress(state, conversation,
                          nlohmann::json{{"attachment_id", attachment},
                                         {"processor", processor != nullptr ? *processor : nlohmann::json()},
                                         {"status", kLocalAnalyzedStatus}});
  return result;
}

void intake_analysis_interrupted(IntakeState& state, std::string_view conversation) {
  intake_release_chat_ingest(state, conversation);
  publish_stopped(state, conversation, std::string(kAnalysisInterruptedText));
}

}  // namespace kavro::intake
