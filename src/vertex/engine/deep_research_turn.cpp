#include "vertex/engine/deep_research_turn.hpp"

#include <nlohmann/json.hpp>

#include "common/try.hpp"
#include "common/url/url_host_key.hpp"
#include "flow_control/cancel_and_locks.hpp"
#include "flow_control/agent_runtime.hpp"
#include "managed_reports/managed_report.hpp"
#include "records/capability.hpp"
#include "records/json_members.hpp"
#include "vertex/connection/cloud_connection.hpp"
#include "vertex/engine/journal_clock.hpp"
#include "vertex/engine/turn_limits.hpp"
#include "vertex/engine/turn_outcomes.hpp"
#include "vertex/engine_tools/candidate_sources.hpp"
#include "vertex/engine_tools/operation_records.hpp"
#include "vertex/events/turn_event_messages.hpp"
#include "vertex/evidence/evidence_sets.hpp"
#include "vertex/research/deep_research.hpp"
#include "vertex/research/kept_findings.hpp"

namespace kavro::vertex {

using nlohmann::json;
using records::member;

namespace {

// The operations of the turn's research mission, from earlier turns, added to the observations:
// what the research already read or tried to read.
std::optional<TurnResult> observe_mission_reads(TurnState& state) {
  const TurnInputs& in = state.inputs;
  if (!state.adaptive_mission) return std::nullopt;
  auto mission = flow_control::mission_get(*in.agent_runtime, in.conversation_id, *state.adaptive_mission);
  if (!mission) return TurnResult(turn_failed(std::move(mission.error())));
  auto observed = native_operations_check(*in.agent_runtime, in.conversation_id, std::nullopt, *mission, state.observations);
  if (!observed) return TurnResult(turn_failed(std::move(observed.error())));
  return std::nullopt;
}

// The pages the research read before this turn's reading, and the reads that failed or gave no
// text. A read the person refused, whose permission was withdrawn or that expired counts as
// neither (it is told as what happened to it when the turn ends), nor does one still waiting.
research::PagesRead pages_read_before(const std::vector<agent::Operation>& observations) {
  using records::OperationStatus;
  research::PagesRead read;
  for (const agent::Operation& operation : observations) {
    if (operation.proposal.capability != records::capability::kWebRead) continue;
    const json& result = operation.result.get();
    if (operation.status == OperationStatus::COMPLETED && member(result, "substantive_text") == json(true)) {
      read.pages.push_back(
          candidate_page_record(operation, common::url::url_host_key(records::text_or_empty(member(result, "url")))));
    } else if (!operation.status.is_any_of(OperationStatus::DENIED, OperationStatus::REVOKED, OperationStatus::EXPIRED,
                                           OperationStatus::PENDING)) {
      read.not_read += 1;
    }
  }
  return read;
}

// A research stopped while its report was being written: what was written, with the findings of
// the pages read and their sources, is the turn's partial document, stored as a managed report that the panel's document then shows and the answer
// delivers. When it cannot be stored, the answer still carries it and the panel keeps it as it is.
TurnResult stopped_with_document(TurnState& state, const research::DeepResearchOutcome& stopped) {
  const TurnInputs& in = state.inputs;
  if (in.agent_runtime != nullptr) flow_control::agent_cancel_chat(in.agent_runtime->cancellation, in.conversation_id);
  state.document_text = research::document_with_findings(stopped.unfinished, completed_web_read_sources(state.observations));
  json answer = partial_outcome(state, kDocumentGenerationCancelled, state.official_context_tokens);
  answer["grounding"] = state.grounding;
  const std::string document = answer["content"].get<std::string>();
  auto stored = managed_reports::managed_report_write(*in.storage_root, in.conversation_id, document);
  if (!stored) return answer;
  state.send(document_done_message(stopped.document_id, stored->title, document, stored->sha256));
  auto plan = state.plan_state.lock();
  if (!plan.poisoned()) {
    plan->managed_artifact = ManagedArtifact{document, managed_reports::report_receipt_to_json(*stored)};
  }
  return answer;
}

}  // namespace

std::optional<TurnResult> deep_research_turn_start(TurnState& state) {
  TurnInputs& in = state.inputs;
  if (in.cloud == nullptr) return TurnResult(turn_failed(std::string(kSharedClientUnavailable)));
  // Without the agent runtime no page can be read as the agent's own: the loop searches instead.
  if (in.agent_runtime == nullptr) return std::nullopt;
  if (auto end = observe_mission_reads(state)) return end;
  research::DeepResearchContext context;
  context.access = research::ModelAccess{in.cloud.get(), &state.clock, in.access_token, in.model, in.cancel_flag.get()};
  context.wall_clock = journal_clock(in.agent_runtime.get());
  context.request = in.user_message.text;
  context.conversation_id = in.conversation_id;
  context.storage_root = *in.storage_root;
  context.channel = in.on_event;
  context.runtime = in.agent_runtime;
  context.plan = &state.plan_state;
  context.operations = &state.observations;
  context.public_progress = &state.public_progress;
  context.inference_ledger = &state.inference_ledger;
  context.grounding = &state.grounding;
  context.turn_total_tokens = &state.turn_total_tokens;
  context.read_before = pages_read_before(state.observations);
  context.resumed_search_notes = in.resumed_research_notes;
  context.read_candidates = [&state](const std::vector<json>& candidates) -> std::expected<research::PagesRead, std::string> {
    TurnInputs& inputs = state.inputs;
    CandidateReading read = KAVRO_TRY(read_candidate_sources(
        state.adaptive_mission, inputs.agent_runtime, inputs.conversation_id, candidates, inputs.on_event,
        inputs.cancel_flag, state.observations, state.public_progress, inputs.post_blocking));
    return research::PagesRead{std::move(read.pages), read.pages_not_read, read.pages_waiting};
  };

  research::DeepResearchOutcome outcome = research::run_deep_research(context);
  switch (outcome.kind) {
    case research::DeepResearchOutcome::Kind::Done:
      outcome.message["official_context_tokens"] = state.official_context_tokens;
      outcome.message["automatic_compaction"] = state.automatic_compaction;
      return TurnResult(std::move(outcome.message));
    case research::DeepResearchOutcome::Kind::WaitingApproval: {
      json waiting = approval_outcome(state);
      waiting[std::string(kResearchSearchNotesMember)] = std::move(outcome.search_notes);
      return TurnResult(std::move(waiting));
    }
    case research::DeepResearchOutcome::Kind::Stopped:
      return stopped_with_document(state, outcome);
    case research::DeepResearchOutcome::Kind::Failed:
      return TurnResult(turn_failed(std::move(outcome.error)));
    case research::DeepResearchOutcome::Kind::NotApplicable:
      break;
  }
  return std::nullopt;
}

}  // namespace kavro::vertex
