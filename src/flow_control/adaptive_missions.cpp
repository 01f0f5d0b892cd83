/*
 * Keeps the life of an adaptive mission, from start through observed operations to completion or
 * resumption, inside the agent journal. Starting registers the mission as its chat's single active
 * objective; each native operation is then linked as a step, and completion rebuilds those steps
 * from the journal before it weighs the evidence. A request for COMPLETED that still has gaps is
 * stored as PARTIAL, which can be resumed. Active objectives are locked before advancing chats and
 * the journal state, and no function here asks for the active objectives while it holds the
 * journal, so a new caller must keep that order to avoid a deadlock.
 */
#include "flow_control/adaptive_missions.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "agent/mission.hpp"
#include "common/fail.hpp"
#include "common/try.hpp"
#include "common/unicode_case.hpp"
#include "common/utf8.hpp"
#include "flow_control/adaptive_evidence.hpp"
#include "flow_control/grants.hpp"
#include "flow_control/operation_result_checks.hpp"
#include "flow_control/runtime_helpers.hpp"
#include "flow_control/cancel_and_locks.hpp"
#include "managed_reports/managed_report.hpp"
#include "records/capability.hpp"

namespace kavro::flow_control {
namespace {

using agent::Mission;
using agent::MissionStep;
using agent::Operation;

constexpr std::size_t kChatIdLimit = 100;
// Compared with the byte size of the untrimmed objective, so surrounding white space counts and an
// accented letter in UTF-8 counts more than once.
constexpr std::size_t kObjectiveBytesLimit = 16'000;
constexpr std::size_t kJournalMissionLimit = 500;

constexpr std::string_view kActiveMissionExists = "Espera o cancela la misión activa de este chat";
constexpr std::string_view kAdaptiveMissing = "Misión adaptativa inexistente";
constexpr std::string_view kTraceWithoutOperation = "Traza sin operación nativa";
constexpr std::string_view kChildMissing = "Misión hija ausente";
constexpr std::string_view kActiveObjectiveMissing = "Objetivo activo ausente";

using common::fail;

// Accepts 1 to 100 ASCII letters, digits, dots, underscores or hyphens. The ranges are spelled out
// so that the answer does not depend on the locale: "chat-01.a" passes, while "chat 01" fails on
// the space.
bool valid_chat_id(std::string_view id) {
  if (id.empty() || id.size() > kChatIdLimit) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
  });
}

// Needs both the id and the chat to match, so one chat cannot reach another's mission by its id.
// The pointer refers into the journal's vector: use it only while the journal lock is held and
// before anything is added to the missions.
Mission* find_mission(AgentJournalState& state, std::string_view conversation, std::string_view id) {
  for (auto& mission : state.journal.missions) {
    if (mission.id == id && mission.conversation == conversation) return &mission;
  }
  return nullptr;
}

// Gives null both for an unknown mission and for one that is not adaptive, so callers report the
// two cases alike.
Mission* find_adaptive(AgentJournalState& state, std::string_view conversation, std::string_view id) {
  Mission* mission = find_mission(state, conversation, id);
  return mission && mission->adaptive ? mission : nullptr;
}

// Returns an index instead of a pointer because trace_operations sorts by it to restore journal
// order. An operation of another chat counts as not found, even when its id matches.
std::optional<std::size_t> operation_position(const AgentJournalState& state, std::string_view conversation,
                                              std::string_view id) {
  const auto& operations = state.journal.operations;
  for (std::size_t i = 0; i < operations.size(); ++i) {
    if (operations[i].id == id && operations[i].conversation == conversation) return i;
  }
  return std::nullopt;
}

nlohmann::json mission_details(std::string_view mission_id) {
  nlohmann::json details = nlohmann::json::object();
  details["mission_id"] = mission_id;
  return details;
}

// Records the RUNNING event of a started or resumed mission, saves the journal and makes the
// mission its chat's active objective. A journal that could not be saved is marked illegible.
std::expected<std::string, std::string> record_running(AgentJournalState& state,
                                                       std::map<std::string, std::string, std::less<>>& active,
                                                       std::string_view conversation, const std::string& mission_id,
                                                       const nlohmann::json& details) {
  // The active entry is written only after the save succeeds, so a start that could not be saved
  // does not leave the chat occupied. The caller must already hold the locks of both the journal
  // state and the active objectives.
  agent_append_event(state, conversation, "mission", records::enum_name(records::MissionStatus::RUNNING), details);
  if (auto saved = agent_journal_save(state); !saved) {
    state.journal_illegible = true;
    return std::unexpected(saved.error());
  }
  active[std::string(conversation)] = mission_id;
  return mission_id;
}

// Refreshes each step of `mission` from its operation and gives copies of those operations in
// journal order. `eligible` may refuse an operation.
template <typename Eligible>
std::expected<std::vector<Operation>, std::string> trace_operations(const AgentJournalState& state, Mission& mission,
                                                                    Eligible&& eligible) {
  // Positions are gathered in step order and sorted afterwards, so steps that point at journal
  // positions 7 and 3 give the operations at 3 and 7.
  std::vector<std::size_t> positions;
  for (auto& step : mission.steps) {
    // A step without an operation and a step whose operation is not in this chat's journal end the
    // same way: the whole trace fails instead of going on with partial evidence.
    const auto position = step.operation ? operation_position(state, mission.conversation, *step.operation) : std::nullopt;
    if (!position) return fail(kTraceWithoutOperation);
    const Operation& operation = state.journal.operations[*position];
    KAVRO_TRY(eligible(operation));
    // Status and proposal are taken again from the journal because an operation may have moved on
    // since its step was recorded. The steps of the passed mission change even if a later step
    // fails, so callers hand in a copy.
    step.status = records::step_status_of(operation.status);
    step.proposal = operation.proposal;
    positions.push_back(*position);
  }
  std::sort(positions.begin(), positions.end());
  std::vector<Operation> operations;
  for (std::size_t position : positions) operations.push_back(state.journal.operations[position]);
  return operations;
}

// The evidence gaps of the mission, less the written-report gap when a managed report stands for
// the result. The caller adds its own rule for the children.
std::vector<std::string> adaptive_gap_list(AgentRuntime& runtime, const AgentJournalState& state, const Mission& mission,
                                           const std::vector<Operation>& operations, std::string_view answer) {
  // Input digests recorded by adaptive_mission_record_input matter here: one is enough to tell the
  // evidence check that the mission has input files.
  std::vector<std::string> gaps =
      adaptive_mission_evidence_gaps(mission.objective, operations, answer, !mission.input_sha256.empty());
  // Receipts can only lift the written-report gap, so without that gap there is no need to lock
  // them or read a report.
  if (std::find(gaps.begin(), gaps.end(), kGapWrittenReport) == gaps.end()) return gaps;
  std::optional<std::filesystem::path> report_root;
  bool document_receipt = false;
  {
    // The receipts are copied out in a short scope, so their lock is released before the report is
    // read. A poisoned lock is treated as having no receipts, which leaves the gap in place.
    auto receipts = runtime.receipts.lock();
    if (!receipts.poisoned()) {
      if (auto found = receipts->find({mission.conversation, mission.id}); found != receipts->end()) {
        report_root = found->second;
      }
      document_receipt = receipts->contains({mission.conversation, mission.id + ":document"});
    }
  }
  bool stands_for_result = false;
  bool first_case = false;
  // The first way to lift the gap: the objective names no file kind,
  // adaptive_mission_check_requested_file left a storage root for this mission, and the managed
  // report can be read again with this very answer. A receipt alone is not enough, since the
  // answer may differ from the text checked earlier.
  if (!objective_names_file_kind(mission.objective) && report_root) {
    first_case = managed_reports::managed_report_read(*report_root, mission.conversation, answer).has_value();
    stands_for_result = first_case;
  }
  // The second way, tried only when the first did not succeed: a receipt under the mission id plus
  // ":document" counts while the chat has no live grant. With a live grant the gap stays.
  if (!first_case && document_receipt && !state.live_grants.contains(mission.conversation)) stands_for_result = true;
  if (stands_for_result) std::erase(gaps, std::string(kGapWrittenReport));
  return gaps;
}

}  // namespace

// Tells whether the wording asks for a specific kind of file, which a managed report may not
// replace. A word matches if it equals a listed kind or ends in a listed extension, so "Excel"
// matches and "excelente" does not.
bool objective_names_file_kind(std::string_view objective) {
  static constexpr std::array<std::string_view, 15> kKinds = {
      "pdf",         "csv",          "svg",          ".md",         "docx",         "xlsx",   "pptx",          "word",
      "excel",       "powerpoint",   "spreadsheet",  "presentacion", "presentation", "presentación", "apresentação"};
  static constexpr std::array<std::string_view, 8> kEndings = {".md", ".txt", ".pdf", ".docx", ".xlsx", ".pptx", ".csv", ".svg"};
  for (std::string_view raw : common::split_at_white_space(objective)) {
    // Words holding "://" are links, so an address that ends in a file extension is not taken as a
    // request for such a file.
    if (raw.find("://") != std::string_view::npos) continue;
    std::string_view trimmed = raw;
    while (!trimmed.empty() && trimmed.back() == '.') trimmed.remove_suffix(1);
    // Trailing dots go first so that the end of a sentence does not hide an extension:
    // "Informe.PDF." becomes "informe.pdf" and matches ".pdf". A word made only of dots becomes
    // empty and matches nothing.
    const std::string word = common::lower_case_unicode(trimmed);
    if (std::find(kKinds.begin(), kKinds.end(), word) != kKinds.end()) return true;
    if (std::any_of(kEndings.begin(), kEndings.end(), [&](std::string_view ending) { return word.ends_with(ending); })) {
      return true;
    }
  }
  return false;
}

// Creates the mission as RUNNING and returns its id. All refusals come before the journal is
// touched, so a rejected start leaves no trace in it.
std::expected<std::string, std::string> adaptive_mission_start(AgentRuntime& runtime, std::string_view conversation,
                                                               std::string_view objective) {
  const std::string_view trimmed = common::trim_unicode_whitespace(objective);
  if (!valid_chat_id(conversation) || objective.size() > kObjectiveBytesLimit || trimmed.empty() ||
      contains_any_secret_like_text(objective)) {
    return fail("Objetivo adaptativo inválido");
  }
  // Held until the function returns, so that the check for an active mission and the later
  // registration act as one step and two starts in the same chat cannot both succeed.
  auto active = runtime.active_objectives.lock();
  if (active.poisoned()) return fail(kStateBusy);
  if (active->contains(conversation)) return fail(kActiveMissionExists);
  {
    // A chat that is being advanced is refused as well, with the same text, even if it has no
    // active objective.
    auto advancing = runtime.advancing_chats.lock();
    if (advancing.poisoned()) return fail(kStateBusy);
    if (advancing->contains(conversation)) return fail(kActiveMissionExists);
  }
  if (flow_control::agent_turn_cancelled(runtime.cancellation, conversation)) {
    return fail("Turno cancelado antes de iniciar misión");
  }
  auto state = runtime.journal_state.lock();
  KAVRO_TRY(agent_journal_usable(state));
  // Counts the missions of all chats in the journal, adaptive or not. With 500 stored, the next
  // start is refused.
  if (state->journal.missions.size() >= kJournalMissionLimit) return fail("Límite de misiones alcanzado");
  Mission mission;
  // The id is built from the clock and the number of missions already stored, so it must be
  // computed before the new mission is added.
  mission.id = agent::mission_id(agent_now_ms(*state), state->journal.missions.size());
  mission.conversation = std::string(conversation);
  // The trimmed text is stored, although the size and secret checks above ran on the text as
  // received.
  mission.objective = std::string(trimmed);
  mission.status = records::MissionStatus::RUNNING;
  mission.created = agent_now_ms(*state);
  mission.updated = agent_now_ms(*state);
  mission.adaptive = true;
  state->journal.missions.push_back(mission);
  nlohmann::json details = mission_details(mission.id);
  details["adaptive"] = true;
  details["authority"] = "NATIVE_GRANTS_UNCHANGED";
  return record_running(*state, *active, conversation, mission.id, details);
}

// Adds the SHA-256 digests of a running mission's inputs. The limit applies to the digests of one
// call, and a single malformed digest rejects the whole call before anything is stored.
std::expected<void, std::string> adaptive_mission_record_input(AgentRuntime& runtime, std::string_view conversation,
                                                               std::string_view mission_id,
                                                               std::span<const std::string> digests) {
  if (digests.empty()) return {};
  if (digests.size() > kAdaptiveInputDigestLimit ||
      !std::all_of(digests.begin(), digests.end(), [](const std::string& d) { return is_sha256_hex(d); })) {
    return fail("Recibo de entrada inválido");
  }
  auto state = runtime.journal_state.lock();
  KAVRO_TRY(agent_journal_usable(state));
  Mission* mission = find_adaptive(*state, conversation, mission_id);
  if (!mission || mission->status != records::MissionStatus::RUNNING) return fail("Misión activa inexistente");
  bool added = false;
  for (const auto& digest : digests) {
    // The search covers digests added earlier in this loop, so repeats within one call are dropped
    // too: with A stored, a call with A, B, B leaves A, B.
    if (std::find(mission->input_sha256.begin(), mission->input_sha256.end(), digest) != mission->input_sha256.end()) {
      continue;
    }
    mission->input_sha256.push_back(digest);
    added = true;
  }
  // A repeated call that brings nothing new succeeds without writing the journal.
  if (!added) return {};
  return agent_journal_save(*state);
}

// Links a native operation to the mission as a step, or updates the step that already stands for
// it. Only the operation id comes from the caller; proposal and status are read from the journal,
// so a caller cannot claim a result of its own.
std::expected<void, std::string> adaptive_mission_record_observation(AgentRuntime& runtime,
                                                                     std::string_view conversation,
                                                                     std::string_view mission_id,
                                                                     std::string_view operation_id) {
  auto state = runtime.journal_state.lock();
  KAVRO_TRY(agent_journal_usable(state));
  const auto position = operation_position(*state, conversation, operation_id);
  if (!position) return fail("Operación nativa inexistente en este chat");
  const Operation operation = state->journal.operations[*position];
  Mission* mission = find_adaptive(*state, conversation, mission_id);
  if (!mission) return fail(kAdaptiveMissing);
  if (agent::mission_status_is_final(mission->status)) return fail("Traza adaptativa terminal; no se ampliará");
  // Work requested before the mission existed cannot count for it. A request with the same time as
  // the creation is accepted.
  if (operation.requested < mission->created) return fail("La operación precede al objetivo; no acredita esta misión");
  auto step = std::find_if(mission->steps.begin(), mission->steps.end(),
                           [&](const MissionStep& s) { return s.operation && *s.operation == operation.id; });
  if (step != mission->steps.end()) {
    const records::StepStatus observed = records::step_status_of(operation.status);
    // Reporting an unchanged status again is a success that adds no event and saves nothing, so
    // repeated reports do not make the journal grow.
    if (step->status == observed) return {};
    step->proposal = operation.proposal;
    step->status = observed;
  } else {
    // The limit holds back new steps only; a mission that has reached it can still update the
    // steps it has.
    if (mission->steps.size() >= kAdaptiveStepLimit) return fail("Límite de observaciones adaptativas alcanzado");
    MissionStep observed;
    observed.id = fmt::format("observed-{}", mission->steps.size() + 1);
    // Steps form a chain in the order they were observed: the third is "observed-3" and depends on
    // "observed-2". The number comes from the step count, so ids stay distinct only as long as
    // steps are appended and not removed.
    if (!mission->steps.empty()) observed.dependencies.push_back(mission->steps.back().id);
    observed.proposal = operation.proposal;
    observed.operation = operation.id;
    observed.status = records::step_status_of(operation.status);
    mission->steps.push_back(std::move(observed));
  }
  mission->updated = agent_now_ms(*state);
  nlohmann::json details = mission_details(mission->id);
  details["operation_id"] = operation.id;
  details["result_source"] = "NATIVE_JOURNAL";
  agent_append_event(*state, conversation, "mission_observation", "RECORDED", details);
  return agent_journal_save(*state);
}

// Sets a paused, partial, cancelled or still running mission back to RUNNING. It runs no operation
// again and restores no permission; it only refreshes the steps from the journal.
std::expected<std::string, std::string> adaptive_mission_resume(AgentRuntime& runtime, std::string_view conversation,
                                                                std::string_view mission_id) {
  constexpr std::string_view kOtherActive = "Otra misión de este chat está activa";
  auto active = runtime.active_objectives.lock();
  if (active.poisoned()) return fail(kStateBusy);
  // An entry for this same mission is allowed, so resuming a mission that is already active does
  // not fail on its own registration.
  if (auto entry = active->find(conversation); entry != active->end() && entry->second != mission_id) {
    return fail(kOtherActive);
  }
  {
    auto advancing = runtime.advancing_chats.lock();
    if (advancing.poisoned()) return fail(kStateBusy);
    if (advancing->contains(conversation)) return fail(kOtherActive);
  }
  if (flow_control::agent_turn_cancelled(runtime.cancellation, conversation)) return fail("Reanudación cancelada");
  auto state = runtime.journal_state.lock();
  KAVRO_TRY(agent_journal_usable(state));
  Mission* stored = find_adaptive(*state, conversation, mission_id);
  if (!stored) return fail(kAdaptiveMissing);
  using records::MissionStatus;
  // A mission outside these statuses, such as a FAILED or COMPLETED one, keeps its outcome and
  // cannot be reopened.
  if (!stored->status.is_any_of(MissionStatus::RUNNING, MissionStatus::PARTIAL, MissionStatus::WAITING_APPROVAL,
                                MissionStatus::WAITING_DEPENDENCY, MissionStatus::CANCELLED)) {
    return fail("La traza no admite reanudación; no se reproducirá");
  }
  const LiveGrant* grant = agent_live_grant(*state, conversation);
  // The changes are made on a copy that is written back only after every step has passed, so a
  // refusal halfway leaves the stored mission as it was.
  Mission mission = *stored;
  for (auto& step : mission.steps) {
    const auto position = step.operation ? operation_position(*state, conversation, *step.operation) : std::nullopt;
    if (!position) return fail(kTraceWithoutOperation);
    const Operation& operation = state->journal.operations[*position];
    const std::string& capability = operation.proposal.capability;
    // An operation tied to a folder needs a live grant for exactly that folder; a grant for a
    // different one does not help. Text analysis and web reads are exempt, as are operations
    // without a root.
    if (operation.root && capability != records::capability::kAnalyzeText &&
        capability != records::capability::kWebRead &&
        !(grant && grant->root == *operation.root)) {
      return fail("Vuelve a conceder la misma carpeta antes de reanudar; no se restauraron permisos");
    }
    step.status = records::step_status_of(operation.status);
    step.proposal = operation.proposal;
  }
  mission.status = records::MissionStatus::RUNNING;
  // The reason stored by an earlier close no longer applies once the mission runs again.
  mission.error.reset();
  mission.updated = agent_now_ms(*state);
  *stored = mission;
  nlohmann::json details = mission_details(mission.id);
  details["adaptive"] = true;
  details["grants_restored"] = 0;
  details["operations_replayed"] = 0;
  details["resumed"] = true;
  return record_running(*state, *active, conversation, mission.id, details);
}

// Closes or pauses the mission with its final answer and returns it as stored. The returned status
// can differ from the requested one: COMPLETED becomes PARTIAL when evidence is lacking, and a
// cancelled mission stays cancelled.
std::expected<Mission, std::string> adaptive_mission_complete(AgentRuntime& runtime, std::string_view conversation,
                                                              std::string_view mission_id, std::string_view answer,
                                                              std::string_view requested_status,
                                                              const std::optional<std::string>& reason) {
  using records::MissionStatus;
  const auto requested = records::enum_from_name<MissionStatus>(requested_status);
  // RUNNING and READY are mission statuses too, but they are refused here because a mission enters
  // RUNNING only through a start or a resume.
  if (!requested || !records::MissionStatusText(*requested).is_any_of(
                        MissionStatus::FAILED, MissionStatus::PARTIAL, MissionStatus::COMPLETED, MissionStatus::CANCELLED,
                        MissionStatus::WAITING_APPROVAL, MissionStatus::WAITING_DEPENDENCY)) {
    return fail("Estado adaptativo inválido");
  }
  if (answer.size() > kAdaptiveAnswerLimit || contains_any_secret_like_text(answer) ||
      (reason && (reason->size() > kAdaptiveReasonLimit || contains_any_secret_like_text(*reason)))) {
    return fail("Respuesta adaptativa sensible o fuera de límites");
  }
  Mission mission;
  bool saved_or_terminal = false;
  std::expected<void, std::string> saved;
  {
    auto state = runtime.journal_state.lock();
    KAVRO_TRY(agent_journal_usable(state));
    Mission* stored = find_adaptive(*state, conversation, mission_id);
    if (!stored) return fail(kAdaptiveMissing);
    mission = *stored;
    // Works on the copy, so a step without its operation makes the call fail before the stored
    // mission changes. Every operation is eligible here, whereas adaptive_mission_trace_review
    // also compares request times.
    const std::vector<Operation> operations = KAVRO_TRY(
        trace_operations(*state, mission, [](const Operation&) -> std::expected<void, std::string> { return {}; }));
    if (mission.status.is_any_of(MissionStatus::FAILED, MissionStatus::COMPLETED)) {
      return fail("Traza adaptativa terminal; no se reabrirá");
    }
    // A cancelled mission keeps its status and error whatever the caller requests, yet the answer
    // and the update time below are still recorded.
    if (mission.status != records::MissionStatus::CANCELLED) {
      mission.status = *requested;
      mission.error = reason;
      if (*requested == MissionStatus::COMPLETED) {
        std::vector<std::string> gaps = adaptive_gap_list(runtime, *state, mission, operations, answer);
        for (const auto& child_id : mission.children) {
          const Mission* child = find_mission(*state, conversation, child_id);
          // A child that is no longer in the journal counts as a gap here, not as an error, so the
          // mission can still be closed as PARTIAL.
          if (!child || !adaptive_mission_evidence_complete(mission.objective, *child, operations)) {
            gaps.emplace_back(kGapChildMission);
          }
        }
        if (!gaps.empty()) {
          std::string joined;
          for (const auto& gap : gaps) joined += (joined.empty() ? "" : "; ") + gap;
          mission.status = MissionStatus::PARTIAL;
          // The gap text replaces any reason given by the caller. Gaps are joined with "; ", so
          // two of them read as "first; second".
          mission.error = "Objetivo sin evidencia nativa completa: " + joined +
                          ". La comprobación léxica no sustituye la aceptación semántica del resultado.";
        }
      }
    }
    // The mission's explicit permissions survive only a pause for approval. The test uses the
    // requested status, so a COMPLETED request lowered to PARTIAL drops them too.
    if (*requested != MissionStatus::WAITING_APPROVAL) {
      std::erase_if(state->explicit_permissions, [&](const ExplicitPermission& permission) {
        return permission.conversation == conversation && permission.mission == mission.id;
      });
    }
    mission.final_response = std::string(answer);
    mission.updated = agent_now_ms(*state);
    *stored = mission;
    nlohmann::json details = mission_details(mission.id);
    details["adaptive"] = true;
    details["completion_basis"] = "OBSERVED_NATIVE_OPERATIONS";
    details["semantic_objective_acceptance"] = "NOT_INDEPENDENTLY_ATTESTED";
    agent_append_event(*state, conversation, "mission", mission.status.text(), details);
    saved = agent_journal_save(*state);
    // A mission that is terminal in memory can never be closed again, so it must not stay the
    // chat's active objective even when its close could not be saved: that would refuse every
    // later agent run of the chat until restart.
    saved_or_terminal = saved.has_value() || agent::mission_status_is_final(mission.status);
  }
  // The journal lock has been released by now, which keeps the lock order used by start and
  // resume. If the save failed and the mission is not final, the entry stays and the chat remains
  // occupied by this mission.
  if (saved_or_terminal) {
    auto active = runtime.active_objectives.lock();
    if (active.poisoned()) return fail(kStateBusy);
    // The id is compared because another mission may have become the chat's active objective; its
    // entry must not be removed.
    if (auto entry = active->find(conversation); entry != active->end() && entry->second == mission.id) {
      active->erase(entry);
    }
  }
  // Reported only after the cleanup, so a failed save still reaches the caller although the active
  // entry may already be gone.
  KAVRO_TRY(saved);
  return mission;
}

// Lists what the mission would still lack if it were closed with this answer, without changing the
// journal: the refreshed steps live in a copy that is dropped. An empty list means no gap was
// found.
std::expected<std::vector<std::string>, std::string> adaptive_mission_trace_review(AgentRuntime& runtime,
                                                                                   std::string_view conversation,
                                                                                   std::string_view mission_id,
                                                                                   std::string_view answer) {
  auto state = runtime.journal_state.lock();
  KAVRO_TRY(agent_journal_usable(state));
  Mission* stored = find_adaptive(*state, conversation, mission_id);
  if (!stored) return fail(kAdaptiveMissing);
  if (stored->status == records::MissionStatus::CANCELLED) return fail("Misión cancelada; no se reanudará automáticamente");
  Mission mission = *stored;
  const std::vector<Operation> operations =
      KAVRO_TRY(trace_operations(*state, mission, [&](const Operation& operation) -> std::expected<void, std::string> {
        // Applies the same time rule as adaptive_mission_record_observation, but to every step,
        // and one operation that is too old fails the whole review.
        if (operation.requested < mission.created) return fail("Operación anterior al objetivo; evidencia no elegible");
        return {};
      }));
  std::vector<std::string> gaps = adaptive_gap_list(runtime, *state, mission, operations, answer);
  for (const auto& child_id : mission.children) {
    const Mission* child = find_mission(*state, conversation, child_id);
    // Unlike in adaptive_mission_complete, a missing child is an error here, since the gap text
    // needs the child's id and status.
    if (!child) return fail(kChildMissing);
    if (!adaptive_mission_evidence_complete(mission.objective, *child, operations)) {
      gaps.push_back(fmt::format("misión dependiente {} sigue {}", child->id, child->status.text()));
    }
  }
  return gaps;
}

// Returns copies in the order the children were linked, so the caller can use them after the
// journal lock is released. One missing child fails the call instead of shortening the list.
std::expected<std::vector<Mission>, std::string> adaptive_mission_children(AgentRuntime& runtime,
                                                                           std::string_view conversation,
                                                                           std::string_view mission_id) {
  auto state = runtime.journal_state.lock();
  KAVRO_TRY(agent_journal_usable(state));
  const Mission* objective = find_adaptive(*state, conversation, mission_id);
  if (!objective) return fail("Objetivo ausente");
  std::vector<Mission> children;
  for (const auto& child_id : objective->children) {
    const Mission* child = find_mission(*state, conversation, child_id);
    if (!child) return fail(kChildMissing);
    children.push_back(*child);
  }
  return children;
}

std::expected<void, std::string> adaptive_mission_link_child(AgentRuntime& runtime, std::string_view conversation,
                                                             std::string_view objective_id, std::string_view child_id) {
  auto state = runtime.journal_state.lock();
  KAVRO_TRY(agent_journal_usable(state));
  const Mission* child = find_mission(*state, conversation, child_id);
  // A child must be an ordinary mission that is still READY, so it has to be linked before it
  // starts running. Refusing adaptive missions also prevents an objective from being linked to
  // itself.
  if (!child || child->adaptive || child->status != records::MissionStatus::READY) return fail("Misión hija inválida");
  Mission* objective = find_adaptive(*state, conversation, objective_id);
  if (!objective || objective->status != records::MissionStatus::RUNNING) return fail(kActiveObjectiveMissing);
  // Linking the same child twice keeps a single entry, so its evidence is not reported as missing
  // twice.
  if (std::find(objective->children.begin(), objective->children.end(), child_id) == objective->children.end()) {
    objective->children.emplace_back(child_id);
  }
  return agent_journal_save(*state);
}

// Accepts a managed report as the mission's result and leaves the receipt that adaptive_gap_list
// later uses to lift the written-report gap. This must happen before the mission is completed for
// the receipt to count.
std::expected<void, std::string> adaptive_mission_check_requested_file(AgentRuntime& runtime,
                                                                       std::string_view conversation,
                                                                       std::string_view mission_id,
                                                                       const std::filesystem::path& storage_root,
                                                                       std::string_view report_text) {
  {
    auto state = runtime.journal_state.lock();
    KAVRO_TRY(agent_journal_usable(state));
    const Mission* objective = find_adaptive(*state, conversation, mission_id);
    if (!objective || objective->status != records::MissionStatus::RUNNING) return fail(kActiveObjectiveMissing);
    // Checked before the report is read: when the objective asks for, say, a PDF, no managed
    // report can stand in for it, however good its content.
    if (objective_names_file_kind(objective->objective)) {
      return fail("Un resultado administrado no sustituye el archivo específico solicitado");
    }
  }
  // Runs after the journal lock is released, so reading the report does not hold up other journal
  // users. A failed read returns here and leaves no receipt.
  KAVRO_TRY(managed_reports::managed_report_read(storage_root, conversation, report_text));
  auto receipts = runtime.receipts.lock();
  if (receipts.poisoned()) return fail("Recibos ocupados");
  (*receipts)[{std::string(conversation), std::string(mission_id)}] = storage_root;
  return {};
}

}  // namespace kavro::flow_control
