/*
 * Runs one local analysis inside an ingest session that is already open, then closes the session
 * and publishes how it ended. Both endings release first and publish second, through the shared
 * IntakeState.
 */
#include "intake/reference_analysis.hpp"

#include "intake/ingest_session.hpp"

namespace kavro::intake {

std::expected<LocalAnalysisReceipt, std::string> intake_analyze_reference_run(IntakeState& state,
                                                                              const AnalysisReceipt& record_receipt,
                                                                              std::string_view conversation,
                                                                              std::string_view attachment,
                                                                              std::string_view profile,
                                                                              const common::CancelFlag& cancel) {
  auto result = intake_run_local_analysis(state, conversation, attachment, profile, cancel);
  if (result) {
    // A refused receipt turns a finished analysis into a failure, so the caller gets a result only
    // once it has been recorded.
    if (auto recorded = record_receipt(conversation, *result); !recorded) {
      result = std::unexpected(std::move(recorded.error()));
    }
  }
  // Reached on success and failure alike, and placed before the final progress so that the session
  // is already released when that progress appears.
  intake_release_chat_ingest(state, conversation);
  if (!result) {
    intake_publish_progress(state, conversation, intake_stopped(result.error()));
    return result;
  }
  intake_publish_progress(state, conversation,
                          ReferenceAnalyzed{.attachment_id = std::string(attachment),
                                            .processor = result->processor});
  return result;
}

void intake_analysis_interrupted(IntakeState& state, std::string_view conversation) {
  intake_release_chat_ingest(state, conversation);
  intake_publish_progress(state, conversation, intake_stopped(std::string(kAnalysisInterruptedText)));
}

}  // namespace kavro::intake
