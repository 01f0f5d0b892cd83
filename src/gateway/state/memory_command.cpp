/*
 * Runs the note, feedback, export and delete actions on one workspace's memory. Note, feedback and
 * export do all their work under a single hold of the state's lock, while delete takes the lock
 * twice with the user's question in between. Successful changes end in the same closing steps,
 * which trace and save them; export only reads. Notes and feedback also need a stored policy that
 * retains memory.
 */
#include "gateway/state/memory_command.hpp"

#include <algorithm>

#include "common/try.hpp"
#include "common/utf8.hpp"
#include "dialog_texts/native_ui_text.hpp"
#include "gateway/governance/request.hpp"
#include "common/identifier.hpp"
#include "common/secret_detector.hpp"
#include "gateway/state/memory_action.hpp"
#include "gateway/state/traces.hpp"
#include "records/record_table.hpp"

namespace kavro::gateway {
namespace {

using Result = std::expected<MemoryAnswer, GatewayFailure>;


// A workspace without a stored policy counts as not retaining, so a policy has to be approved
// before its first note or rating.
bool retains(const GatewayState& state, std::string_view workspace) {
  const auto policy = state.persisted.policies.find(std::string(workspace));
  return policy != state.persisted.policies.end() && policy->second.retain;
}

// The closing steps of every change: its trace, the save, the answer.
Result close_change(GatewayState& state, std::string_view workspace) {
  // The trace is recorded before the save so that one file write carries both the change and its
  // trace.
  gateway_trace_record(state, {.workspace = workspace,
                               .request_id = kMemoryRequestId,
                               .event = trace_event::kMemory,
                               .status = TraceStatus::LOCAL_CHANGE});
  // A failed save does not flag the state here, unlike a failed policy or approval save. The
  // change and its trace stay in memory, and a later successful save writes them.
  KAVRO_TRY(gateway_state_save(state));
  return MemoryChanged{};
}

Result add_note(GatewayState& state, const MemoryCommand& command) {
  if (!retains(state, command.workspace)) return std::unexpected(GatewayError::RETENTION_CONSENT_REQUIRED);
  if (!command.text) return std::unexpected(GatewayError::NOTE_REQUIRED);
  const std::string& text = *command.text;
  // The size is in bytes, not characters: 1,333 three-byte characters (3,999 bytes) fit, 1,334
  // (4,002) do not. The count covers the notes of all workspaces together; with 500 stored, a new
  // one is refused and no old one is dropped.
  if (text.size() > kNoteBytesLimit || common::trim_unicode_whitespace(text).empty() ||
      common::contains_secret_like_text(text) || state.persisted.notes.size() >= kNoteLimit) {
    return std::unexpected(GatewayError::NOTE_POLICY_DENIED);
  }
  // The counter rises only after every check, so a refused note uses up no id. It is part of the
  // persisted record: from 7, the note gets id 8 and 8 is what gets saved.
  const std::uint64_t id = ++state.persisted.sequence;
  state.persisted.notes.push_back(
      {id, command.workspace, text, gateway_now_ms(state), std::string(kNoteSource)});
  return close_change(state, command.workspace);
}

Result add_feedback(GatewayState& state, const MemoryCommand& command) {
  if (!retains(state, command.workspace)) return std::unexpected(GatewayError::RETENTION_CONSENT_REQUIRED);
  // The empty case is tested first because the comparisons read the value. Scores 1 and 5 pass, 0
  // and 6 do not.
  if (!command.score || *command.score < 1 || *command.score > 5) return std::unexpected(GatewayError::FEEDBACK_SCORE_DENIED);
  // The pointer leads into the stored traces, so everything needed from it is copied before the
  // closing steps record another trace.
  const Trace* trace = find_unverified_generated_trace(state.persisted.traces, command.trace_id, command.workspace);
  if (trace == nullptr) return std::unexpected(GatewayError::REAL_RESULT_REQUIRED);
  auto& evaluations = state.persisted.evaluations;
  // A trace takes one rating: a second one is refused and does not replace the first.
  if (std::any_of(evaluations.begin(), evaluations.end(),
                  [&](const Evaluation& evaluation) { return evaluation.trace_id == trace->id; })) {
    return std::unexpected(GatewayError::FEEDBACK_ALREADY_RECORDED);
  }
  if (!trace->model) return std::unexpected(GatewayError::MODEL_REQUIRED);
  evaluations.push_back({trace->id, command.workspace, *trace->model, trace->task.value_or(Task::CONVERSATION),
                         *command.score, std::string(kEvaluationSource), true});
  // The limit is shared by all workspaces. The new rating goes in first, then the oldest goes out:
  // 1,000 become 1,001 and then 1,000 again.
  if (evaluations.size() > kEvaluationLimit) evaluations.erase(evaluations.begin());
  return close_change(state, command.workspace);
}

// Copies the matching entries, so the answer stays valid after the caller releases the lock. It
// asks for no retention, and may include conversations that the save leaves out of the file.
Result export_memory(const GatewayState& state, std::string_view workspace) {
  MemoryExport exported{.workspace = std::string(workspace)};
  for (const auto& note : state.persisted.notes) {
    if (note.workspace == workspace) exported.notes.push_back(note);
  }
  for (const auto& evaluation : state.persisted.evaluations) {
    if (evaluation.workspace == workspace) exported.evaluations.push_back(evaluation);
  }
  for (const auto& [key, messages] : state.persisted.history) {
    if (history_key_of_workspace(key, workspace)) exported.history.emplace(key, messages);
  }
  return exported;
}

// The delete: marked under the lock, asked without it, acted on under it again.
Result delete_after_question(SharedGatewayState& shared, const MemoryCommand& command, const common::ConfirmDialog& confirm) {
  const std::string& workspace = command.workspace;
  {
    // This block ends the first hold of the lock before the dialog opens; other commands would
    // otherwise wait for the user's answer.
    auto locked = shared.lock();
    if (locked.poisoned()) return std::unexpected(GatewayError::STATE_LOCK);
    if (locked->stored_file_invalid) return std::unexpected(GatewayError::PERSISTENT_STATE_INVALID_PRESERVED_NO_DISPATCH);
    // This is also true while another delete question for the workspace is open, so only one can
    // be open at a time.
    if (workspace_request_active(*locked, workspace)) return std::unexpected(GatewayError::WORKSPACE_REQUEST_ACTIVE);
    locked->memory_deletes_asked.insert(workspace);
  }
  const std::string title = dialog_texts::native_ui_text(command.locale, "memoryTitle");
  const std::string text = dialog_texts::native_ui_text(command.locale, "memory", {{"workspace", workspace}});
  // A return added between setting the mark and erasing it would leave the workspace refused until
  // a restart.
  const bool yes = common::native_confirm_dialog(confirm, title, text);

  auto locked = shared.lock();
  // The mark goes before any of the returns below, so each answer clears it. It must also go
  // before the activity check, which would otherwise find this delete's own mark and refuse it.
  locked->memory_deletes_asked.erase(workspace);
  if (locked.poisoned()) return std::unexpected(GatewayError::STATE_LOCK);
  if (!yes) return std::unexpected(GatewayError::MEMORY_DELETE_DENIED);
  // A failed save of another command may have flagged the state while the question was open.
  if (locked->stored_file_invalid) return std::unexpected(GatewayError::PERSISTENT_STATE_INVALID_PRESERVED_NO_DISPATCH);
  if (workspace_request_active(*locked, workspace)) return std::unexpected(GatewayError::WORKSPACE_REQUEST_ACTIVE);
  remove_workspace_memory(locked->persisted, workspace);
  return close_change(*locked, workspace);
}

}  // namespace

const records::RecordTable& record_table(std::type_identity<MemoryChanged>) {
  using namespace records;
  // The table is a function-local static, built on the first call, so the returned reference stays
  // valid afterwards.
  static const RecordTable table("MemoryChanged", refuse_undeclared, {
      required<&MemoryChanged::status>("status"),
      required<&MemoryChanged::authority_changed>("authority_changed"),
  });
  return table;
}

const records::RecordTable& record_table(std::type_identity<MemoryExport>) {
  using namespace records;
  static const RecordTable table("MemoryExport", refuse_undeclared, {
      required<&MemoryExport::workspace>("workspace"),
      required<&MemoryExport::notes>("notes"),
      required<&MemoryExport::evaluations>("evaluations"),
      required<&MemoryExport::history>("history"),
  });
  return table;
}

// Neither traces nor saves: the delete and the policy change both call it under the lock and do
// that themselves. A workspace with no memory is left as it is.
void remove_workspace_memory(Persisted& persisted, std::string_view workspace) {
  std::erase_if(persisted.notes, [&](const MemoryNote& note) { return note.workspace == workspace; });
  std::erase_if(persisted.evaluations, [&](const Evaluation& evaluation) { return evaluation.workspace == workspace; });
  std::erase_if(persisted.history, [&](const auto& entry) { return history_key_of_workspace(entry.first, workspace); });
}

std::expected<MemoryAnswer, GatewayFailure> gateway_memory(SharedGatewayState& shared, const MemoryCommand& command,
                                                           const common::ConfirmDialog& confirm) {
  if (!common::is_safe_identifier(command.workspace)) return std::unexpected(GatewayError::WORKSPACE_ID_DENIED);
  const std::string_view action = command.action;
  // Delete branches off before the lock is taken because it takes the lock itself.
  if (action == memory_action::kDelete) return delete_after_question(shared, command, confirm);
  auto locked = shared.lock();
  if (locked.poisoned()) return std::unexpected(GatewayError::STATE_LOCK);
  GatewayState& state = *locked;
  if (state.stored_file_invalid) return std::unexpected(GatewayError::PERSISTENT_STATE_INVALID_PRESERVED_NO_DISPATCH);
  // Export comes before the check for an open delete question, so it still works while one is
  // waiting.
  if (action == memory_action::kExport) return export_memory(state, command.workspace);
  if (action != memory_action::kNote && action != memory_action::kFeedback) return std::unexpected(GatewayError::MEMORY_ACTION_DENIED);
  // Only the delete mark is checked, not the requests in flight, so notes and feedback are
  // accepted while a request runs.
  if (state.memory_deletes_asked.contains(command.workspace)) return std::unexpected(GatewayError::WORKSPACE_REQUEST_ACTIVE);
  return action == memory_action::kNote ? add_note(state, command) : add_feedback(state, command);
}

}  // namespace kavro::gateway
