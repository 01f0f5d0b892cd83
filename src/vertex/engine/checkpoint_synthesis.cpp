/*
 * Closes a turn that ran out of resources with a report that does not depend on the model. The
 * partial outcome is built first, then one low-thinking call tries to add a written summary, and a
 * failure of that call changes only what is recorded under `checkpoint_synthesis`. Last, the
 * finished report may also be stored as a file, whichever way the synthesis went.
 */
#include "vertex/engine/checkpoint_synthesis.hpp"

#include <nlohmann/json.hpp>

#include "common/saturating_add.hpp"
#include "common/try.hpp"
#include "common/utf8.hpp"
#include "managed_reports/file_format_words.hpp"
#include "records/thinking_level.hpp"
#include "response_delivery/delivery_decision.hpp"
#include "vertex/engine/checkpoint_synthesis_status.hpp"
#include "vertex/engine/model_calls.hpp"
#include "vertex/engine/report_artifact.hpp"
#include "vertex/engine/turn_limits.hpp"
#include "vertex/engine/turn_messages.hpp"
#include "vertex/engine/turn_outcomes.hpp"
#include "vertex/evidence/tool_result_excerpts.hpp"
#include "vertex/generation/usage_tokens.hpp"
#include "vertex/intent/request_phrases.hpp"

namespace kavro::vertex {

using nlohmann::json;

namespace {

constexpr std::size_t kDocumentCharacters = 12'000;  // a longer report goes to a file

// The model's synthesis, or the failure text.
std::expected<json, std::string> synthesise(TurnState& state) {
  // Builds a new request of a single user message: the instruction, a space and the receipts as
  // JSON. The conversation in `state.contents` is left out, since its size may be what ended the
  // turn.
  std::string text(kFinalizationInstruction);
  text += ' ';
  // The replace handler turns invalid UTF-8 in the receipts into replacement characters; the
  // default handler would throw.
  text += finalization_receipts(state.inputs.user_message.text, state.observations)
              .dump(-1, ' ', false, json::error_handler_t::replace);
  json message = user_text_message(text);
  json request = json::array({std::move(message)});
  const std::uint64_t count = KAVRO_TRY(count_turn_tokens(state, request));
  // The new request and everything the turn has used are weighed together before the call is made.
  // A sum equal to the limit still passes, and the saturating addition keeps an overflow from
  // wrapping to a small number that would pass too.
  if (common::saturating_add(count, state.turn_total_tokens) > kFinalizationTokenLimit) {
    return std::unexpected(std::string(kFinalizationReserveExhausted));
  }
  auto answer =
      single_model_call(state, std::move(request), records::thinking_level::kLow, silent_channel(), ModelSwitches{});
  if (!answer) return std::unexpected(answer.error().text);
  const auto calls = answer->find("calls");
  const bool has_calls = calls != answer->end() && calls->is_array() && !calls->empty();
  const auto content = answer->find("content");
  // An answer with function calls is refused because nothing here would run them. The minimum is
  // measured in bytes, so an accented letter in UTF-8 counts as two.
  if (has_calls || content == answer->end() || !content->is_string() ||
      content->get_ref<const std::string&>().size() < kFinalizationMinBytes) {
    return std::unexpected(std::string(kFinalizationNotTextOnly));
  }
  return std::move(*answer);
}

// A deep-research request that names a file and asks for one (or a report too long for the chat)
// gets the report as a managed report artifact; its failure is noted on the report.
void deliver_as_file_when_asked(TurnState& state, json& report) {
  const std::string& request = state.inputs.user_message.text;
  if (!intent::is_deep_research_request(state.inputs.user_message)) return;
  if (!managed_reports::text_mentions_file_name(request)) return;
  const auto content = report.find("content");
  // With the limit of 12,000, a report of exactly 12,000 characters is not long and one of 12,001
  // is. Length only stands in for an explicit request for a file; the user's text must name a file
  // in both cases.
  const bool long_report = content != report.end() && content->is_string() &&
                           common::has_at_least_scalars(content->get_ref<const std::string&>(), kDocumentCharacters + 1);
  if (!response_delivery::explicit_file_request_detect(request) && !long_report) return;
  if (state.inputs.agent_runtime == nullptr) return;
  if (auto error = report_artifact_from_content(report, state.inputs.storage_root, *state.inputs.agent_runtime,
                                                state.inputs.conversation_id, state.adaptive_mission)) {
    // A refused file does not fail the turn: the report keeps its content and carries the error
    // beside it.
    report["artifact_error"] = *error;
  }
}

}  // namespace

json checkpoint_synthesis(TurnState& state) {
  json report = partial_outcome(state, kResourceEnvelopeReached, state.round.context_tokens);
  auto answer = synthesise(state);
  if (answer) {
    // A missing member becomes null, so the report has the `usage` and `model` keys whenever a
    // synthesis was added.
    const json usage = answer->contains("usage") ? answer->at("usage") : json(nullptr);
    report["model"] = answer->contains("model") ? answer->at("model") : json(nullptr);
    report["usage"] = usage;
    report["thinking"] = records::thinking_level::kLow;
    std::string content(kPartialReportHeading);
    content += "\n\n";
    content += answer->at("content").get_ref<const std::string&>();
    report["content"] = std::move(content);
    // The total is worked out in a local copy: the report shows the synthesis's tokens, while
    // `state.turn_total_tokens` stays without them.
    std::uint64_t total = state.turn_total_tokens;
    if (auto tokens = usage_total_tokens(usage)) total = common::saturating_add(total, *tokens);
    report["turn_total_tokens"] = total;
    report["checkpoint_synthesis"] = json{{"status", checkpoint_synthesis_status::kModelSynthesis},
                                          {"model", state.inputs.model},
                                          {"usage", usage},
                                          {"tools_enabled", false}};
  } else {
    // `synthesise` hands back just an error text, so the usage of a call that was made and then
    // refused is unknown here. The record says that it was not estimated.
    report["checkpoint_synthesis"] = json{{"status", checkpoint_synthesis_status::kUnavailable},
                                          {"error", answer.error()},
                                          {"unobserved_usage", "NOT_ESTIMATED"}};
  }
  // Has to follow both branches, because the file is made from the report's final `content`,
  // heading included.
  deliver_as_file_when_asked(state, report);
  return report;
}

}  // namespace kavro::vertex
