/*
 * Assembles the JSON records of a turn that ends without a final answer. For a cut-short turn,
 * partial_outcome obtains the report for its code and passes it through partial_document_notice,
 * which puts the unfinished text in place of the report's content. For a turn awaiting a decision,
 * approval_outcome builds its record straight from the state. The turn state is only read.
 */
#include "vertex/engine/turn_outcomes.hpp"

#include <nlohmann/json.hpp>

#include "common/utf8.hpp"
#include "records/message_role.hpp"
#include "records/turn_verification.hpp"
#include "vertex/engine/turn_limits.hpp"
#include "vertex/evidence/partial_result_report.hpp"

namespace kavro::vertex {

using nlohmann::json;

json partial_document_notice(json report, std::string_view document_text) {
  if (document_text.empty()) return report;
  std::string content(kPartialDocumentHeading);
  content.append("\n\n").append(document_text);
  report["content"] = std::move(content);
  // Counts characters rather than bytes and leaves out the heading: "año" gives 3 although it
  // takes 4 bytes in UTF-8.
  report["unfinished_document_characters"] = common::scalar_count(document_text);
  return report;
}

json partial_outcome(const TurnState& state, std::string_view code, std::uint64_t context_tokens) {
  // The context count is the caller's argument, not the state's official_context_tokens, which
  // approval_outcome reports.
  json report = mission_partial_result_report(code, std::span<const agent::Operation>(state.observations), state.turn_total_tokens, context_tokens,
                                              state.automatic_compaction);
  return partial_document_notice(std::move(report), state.document_text);
}

json approval_outcome(const TurnState& state) {
  // Null after begin_round until a result is stored, hence the checks before at(), which throws on
  // a missing key.
  const json& result = state.round.round_result;
  return json{{"role", records::message_role::kAssistant},
              {"content", kApprovalContent},
              {"operations", state.observations_json()},
              {"usage", result.is_object() && result.contains("usage") ? result.at("usage") : json(nullptr)},
              {"turn_total_tokens", state.turn_total_tokens},
              {"official_context_tokens", state.official_context_tokens},
              {"automatic_compaction", state.automatic_compaction},
              {"grounding", state.grounding},
              {"verification", records::enum_name(records::TurnVerification::PENDING_USER_APPROVAL)}};
}

}  // namespace kavro::vertex
