/*
 * Carries an agent's proposal from submission through approval to execution and a recorded
 * outcome. Submission checks and previews the proposal and stores it as PENDING or APPROVED; a
 * decision settles a PENDING one; both hand an approved operation to dispatch, which checks it
 * again, marks it DISPATCHED, runs it and stores COMPLETED or FAILED. The journal, the explicit
 * permissions and the live grants are reached under journal_state, which is not held while the
 * operation runs. Dispatch takes the folder's lock before journal_state, so it must not be called
 * with journal_state held. The journal is saved before an operation runs and again after it.
 */
#include "flow_control/operations.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <limits>
#include <mutex>

#include <nlohmann/json.hpp>

#include "common/digest.hpp"
#include "common/fail.hpp"
#include "common/try.hpp"
#include "flow_control/grants.hpp"
#include "flow_control/operation_decision.hpp"
#include "flow_control/operation_executor.hpp"
#include "common/secret_detector.hpp"
#include "local/checked_write.hpp"
#include "local/path_code.hpp"
#include "local/path_rules.hpp"
#include "local/proposal_validation.hpp"
#include "local/text_read.hpp"
#include "private_storage/sensitive_text.hpp"
#include "records/capability.hpp"
#include "records/command_profile.hpp"
#include "response_delivery/delivery_decision.hpp"
#include "response_delivery/native_diff.hpp"

namespace kavro::flow_control {
namespace {

using agent::Operation;
namespace capability = records::capability;
namespace command_profile = records::command_profile;

// The pointer leads into the journal's vector, so it holds only while journal_state is locked and
// no operation is added. The conversation must match too: an id from another chat counts as not
// found.
Operation* find_operation(AgentJournalState& state, std::string_view conversation, std::string_view id) {
  for (auto& operation : state.journal.operations) {
    if (operation.id == id && operation.conversation == conversation) return &operation;
  }
  return nullptr;
}

// Whether the area that runs the capability runs it without a folder grant. A capability no area
// added needs one: without a grant it is refused as any other, with one its dispatch answers
// "Capacidad no disponible".
bool runs_without_folder(const AgentRuntime& runtime, std::string_view capability) {
  const agent::OperationEntry* entry = runtime.operations->find(capability);
  return entry && entry->root == agent::OperationRoot::NotNeeded;
}

// These capabilities share one treatment: a diff against the file's current text, a hash of that
// text, and approval by the live grant's mode.
bool is_write(std::string_view capability) {
  return capability == capability::kWriteFile || capability == capability::kReport;
}

// Before approval, the preview of a capability that creates a new file, from the area that runs
// it; none for every other capability.
agent::OperationPreview new_file_preview(const AgentRuntime& runtime, std::string_view capability) {
  const agent::OperationEntry* entry = runtime.operations->find(capability);
  return entry ? entry->new_file_preview : nullptr;
}

// `mission` is a mission id or the literal "*" that marks a permission for the whole chat. "*" is
// compared like any other id and is no wildcard, so a caller that accepts both kinds has to ask
// twice.
bool permission_matches(const ExplicitPermission& permission, std::string_view conversation, std::string_view mission,
                        const agent::Proposal& proposal, const LiveGrant* grant, std::uint64_t now) {
  if (permission.conversation != conversation || permission.mission != mission) return false;
  // A permission is already dead at the instant it expires; make_room drops it at the same
  // instant.
  if (now >= permission.expires) return false;
  if (permission.capability != proposal.capability || permission.path != proposal.path ||
      permission.query != proposal.query) {
    return false;
  }
  // A permission given without a folder stops matching once the chat has a live grant. One given
  // under a grant needs the same folder and the same generation, so another grant of that folder
  // does not revive it.
  if (!permission.root) return !grant && !permission.generation;
  return grant && *permission.root == grant->root && permission.generation && *permission.generation == grant->generation;
}

// Removes expired permissions; false when the limit is still reached.
bool make_room(AgentJournalState& state, std::uint64_t now) {
  std::erase_if(state.explicit_permissions, [now](const ExplicitPermission& p) { return p.expires <= now; });
  // Strictly below the limit, so the caller can add one permission and still respect it.
  return state.explicit_permissions.size() < kPermissionLimit;
}

// Root and generation must both match the live grant, or both be absent when there is none. An
// operation recorded without a folder therefore does not fit once a grant is live.
bool operation_fits_grant(const Operation& operation, const LiveGrant* grant) {
  if (grant) {
    return operation.root && *operation.root == grant->root && operation.grant_generation &&
           *operation.grant_generation == grant->generation;
  }
  return !operation.root && !operation.grant_generation;
}

// The views point into `value`, which must outlive them. A final newline adds no empty line, while
// an inner blank line is kept: "a\r\nb\n" gives "a" and "b", and "a\n\nb" gives "a", "" and "b".
std::vector<std::string_view> lines_of(std::string_view value) {
  std::vector<std::string_view> lines;
  while (!value.empty()) {
    auto end = value.find('\n');
    std::string_view line = value.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // Without this stop, npos + 1 would wrap to 0, nothing would be removed and the loop would not
    // end.
    if (end == std::string_view::npos) break;
    value.remove_prefix(end + 1);
  }
  return lines;
}

// Newlines go between lines and not after the last one, and an empty value gives an empty string,
// so the caller adds its own line breaks.
std::string prefixed(std::string_view value, char prefix) {
  std::string out;
  bool first = true;
  for (auto line : lines_of(value)) {
    if (!first) out += '\n';
    first = false;
    out += prefix;
    out += line;
  }
  return out;
}

// A report shows only the diffs the agent recorded: its text is bound to the chat's operations in
// the same folder, and an event records which operations it was bound to. The event stays even
// when the submission is refused later.
std::expected<void, std::string> bind_report_text(AgentJournalState& state, std::string_view conversation,
                                                  const LiveGrant* grant, agent::Proposal& proposal) {
  // Hashed before the text is replaced, so the event can show both what was proposed and what was
  // prepared.
  const std::string proposed_sha256 = common::sha256_hex(proposal.text);
  std::vector<Operation> same_folder;
  for (const auto& operation : state.journal.operations) {
    if (operation.conversation != conversation) continue;
    // Only the folder is compared, not the grant's generation, so operations from an earlier grant
    // of the same folder still count as evidence.
    const bool same_root = grant ? operation.root && *operation.root == grant->root : !operation.root;
    if (same_root) same_folder.push_back(operation);
  }
  auto bound = KAVRO_TRY(response_delivery::check_native_diff(proposal.text, same_folder));
  if (!bound.operations.empty()) {
    nlohmann::json details = nlohmann::json::object();
    details["path"] = proposal.path;
    details["prepared_sha256"] = common::sha256_hex(bound.text);
    details["proposed_sha256"] = proposed_sha256;
    details["source_operations"] = bound.operations;
    agent_append_event(state, conversation, "report_evidence", "DIFF_BOUND_TO_NATIVE_RECEIPTS", details);
  }
  proposal.text = std::move(bound.text);
  // The limits check_submission applied held for the proposed text; the bound text may differ, so
  // size and sensitive content are checked again.
  if (proposal.text.size() > local::kProposalTextLimit || common::contains_secret_like_text(proposal.text) ||
      private_storage::contains_secret_like_text_extended(proposal.text)) {
    return common::fail("Documento preparado sensible o fuera de capacidad");
  }
  return {};
}

// The chat's running objective, if any. Takes active_objectives alone and lets it go.
std::expected<std::optional<std::string>, std::string> active_objective(AgentRuntime& runtime,
                                                                        std::string_view conversation) {
  auto active = runtime.active_objectives.lock();
  if (active.poisoned()) return common::fail(kStateBusy);
  // Returns a copy of the id, so nothing refers to the map once the lock is gone.
  if (auto found = active->find(conversation); found != active->end()) return found->second;
  return std::nullopt;
}

// The refusals a proposal meets before any folder is looked at: a valid proposal, room in the
// journal, the capabilities' own rules, nothing sensitive or too large. The caller holds
// journal_state.
std::expected<void, std::string> check_submission(const AgentJournalState& state, const agent::Proposal& proposal) {
  KAVRO_TRY(local::agent_validate_proposal({proposal.capability, proposal.path, proposal.text, proposal.query}));
  // A full journal refuses new proposals; nothing is dropped here to make room.
  if (state.journal.operations.size() >= kOperationLimit) {
    return common::fail("Exporta el registro: límite de operaciones alcanzado");
  }
  const std::string& capability = proposal.capability;
  if (capability == capability::kInspectProject && !proposal.path.empty()) {
    return common::fail("inspect_project requiere path vacío; inspecciona la raíz autorizada");
  }
  // An allow list: a local command passes only with one of these two profiles, whatever the chat's
  // mode.
  if (capability == capability::kLocalCommand && proposal.query != command_profile::kNodeCheck &&
      proposal.query != command_profile::kGitVersion) {
    return common::fail("Perfil de comando no autorizado");
  }
  if (proposal.text.size() > local::kProposalTextLimit || proposal.query.size() > local::kProposalQueryLimit ||
      common::contains_secret_like_text(proposal.text) ||
      private_storage::contains_secret_like_text_extended(proposal.text) ||
      private_storage::contains_secret_like_text_extended(proposal.query)) {
    return common::fail("Contenido sensible o demasiado grande");
  }
  return {};
}

// What an operation shows before it runs.
struct Preview {
  std::optional<std::string> before_hash;  // a write's file as it stands, when there is one
  // Stays empty for a proposal that neither writes nor creates a file.
  std::string diff;
};

// A write's diff against the file's current text, a new file's preview from the area that
// creates it (`preview_new_file`, none for other capabilities); any other proposal with a path
// under a grant has that path checked. Reads the folder's files; the caller holds journal_state.
std::expected<Preview, std::string> operation_preview(const std::string& root, const LiveGrant* grant,
                                                      const agent::Proposal& proposal,
                                                      const agent::OperationPreview& preview_new_file) {
  Preview preview;
  if (is_write(proposal.capability)) {
    const auto target = KAVRO_TRY(local::agent_validate_write_path(root, proposal.path));
    std::string old_text;
    struct stat info {};
    // lstat looks at the path itself, so a symbolic link counts as an existing entry and goes to
    // the text reader. An existing empty file still gets a hash, which keeps it apart from a file
    // that does not exist, where before_hash stays unset.
    if (::lstat(target.c_str(), &info) == 0) {
      old_text = KAVRO_TRY(local::workspace_read_text_file(root, proposal.path));
      preview.before_hash = common::sha256_hex(old_text);
    }
    preview.diff = write_diff(proposal.path, old_text, proposal.text);
  } else if (preview_new_file) {
    preview.diff = KAVRO_TRY(preview_new_file(root, proposal));
  } else if (grant && !proposal.path.empty()) {
    // The resolved path is not kept; the call is here so that a path it refuses ends the
    // submission before anything is recorded.
    KAVRO_TRY(local::resolve_workspace_path(root, proposal.path));
  }
  return preview;
}

// Whether the mode that approves in this chat (agent_approving_mode) approves the proposal by
// itself; `creates_new_file` when its capability creates a new file.
bool mode_approves(agent::Mode mode, const LiveGrant* grant, const agent::Proposal& proposal, bool creates_new_file) {
  const std::string& capability = proposal.capability;
  // These two follow the chat's approving mode, so they can be approved with no folder granted.
  // The cases below look at the live grant's own mode instead.
  if (capability == capability::kWebRead || capability == capability::kDependencyFetch) return mode != agent::Mode::Ask;
  if (capability == capability::kIsolatedCommand) return grant && grant->mode == agent::Mode::FullControl;
  if (is_write(capability) || creates_new_file) return grant && grant->mode != agent::Mode::Ask;
  if (capability == capability::kLocalCommand) {
    // The git version profile runs without asking, even with no grant; the other profile needs
    // full control over a granted folder.
    return proposal.query == command_profile::kGitVersion || (grant && grant->mode == agent::Mode::FullControl);
  }
  // A capability with no case above is approved without asking, so one that needs the person's
  // consent must get its own case before this line.
  return true;
}

// Whether a permission the person gave in this run approves the proposal: one for the chat's
// objective while that mission runs, or one for the whole chat. The caller holds journal_state.
bool permission_approves(const AgentJournalState& state, std::string_view conversation,
                         const std::optional<std::string>& objective, const agent::Proposal& proposal,
                         const LiveGrant* grant, std::uint64_t now) {
  bool running_task = false;
  if (objective) {
    for (const auto& mission : state.journal.missions) {
      // The mission must be RUNNING in this same chat; an objective whose mission waits for
      // approval does not activate its task permissions.
      running_task |= mission.id == *objective && mission.conversation == conversation &&
                      mission.status == records::MissionStatus::RUNNING;
    }
  }
  for (const auto& permission : state.explicit_permissions) {
    // `running_task` is true only when `objective` has a value, so it must stay first: it guards
    // the dereference.
    if ((running_task && permission_matches(permission, conversation, *objective, proposal, grant, now)) ||
        permission_matches(permission, conversation, "*", proposal, grant, now)) {
      return true;
    }
  }
  return false;
}

// Records the proposal as a PENDING or APPROVED operation and saves the journal. Holds
// journal_state throughout (with no other lock held), across the preview's file reads and the
// journal's save.
std::expected<Operation, std::string> record_proposal(AgentRuntime& runtime, std::string_view conversation,
                                                      const std::optional<std::string>& objective,
                                                      agent::Proposal proposal) {
  auto state = runtime.journal_state.lock();
  KAVRO_TRY(agent_journal_usable(state));
  KAVRO_TRY(check_submission(*state, proposal));
  const LiveGrant* grant = agent_live_grant(*state, conversation);
  if (!grant && !runs_without_folder(runtime, proposal.capability)) {
    return common::fail("Selecciona una carpeta autorizada en este chat");
  }
  const std::string root = grant ? grant->root.string() : std::string();
  // Binding comes before the preview and the approval, so the diff shown and the text stored are
  // those of the bound report.
  if (response_delivery::report_deliverable_detect(proposal.capability, proposal.path)) {
    KAVRO_TRY(bind_report_text(*state, conversation, grant, proposal));
  }
  const agent::OperationPreview preview_new_file = new_file_preview(runtime, proposal.capability);
  Preview preview = KAVRO_TRY(operation_preview(root, grant, proposal, preview_new_file));

  // Only a choice made in this chat during this run approves: the live grant's mode, or the
  // mode chosen here since start. A stored preference alone never does.
  const agent::Mode mode = agent_approving_mode(*state, conversation);
  const std::uint64_t now = agent_now_ms(*state);
  // Worked out before the proposal is moved into the operation below; after that move `proposal`
  // must not be read.
  const bool approved =
      mode_approves(mode, grant, proposal, preview_new_file != nullptr) || permission_approves(*state, conversation, objective, proposal, grant, now);

  Operation operation;
  // The journal's size is part of the id. It is read and the operation appended under one lock, so
  // two submissions in the same millisecond do not see the same size.
  operation.id = agent::operation_id(now, state->journal.operations.size());
  operation.conversation = std::string(conversation);
  operation.proposal = std::move(proposal);
  operation.status = approved ? records::OperationStatus::APPROVED : records::OperationStatus::PENDING;
  operation.requested = now;
  operation.expires = agent_now_ms(*state) + kOperationLifetimeMs;
  // Root and generation are set together or not at all, the pairing operation_fits_grant expects
  // when the operation is decided and dispatched.
  if (grant) {
    operation.root = grant->root;
    operation.grant_generation = grant->generation;
  }
  operation.before_hash = std::move(preview.before_hash);
  operation.diff = std::move(preview.diff);
  operation_set_status_with_event(*state, operation, "REQUESTED");
  state->journal.operations.push_back(operation);
  // A failed save returns the error here, so agent_submit_proposal gets no operation to dispatch.
  KAVRO_TRY(agent_journal_save(*state));
  return operation;
}

}  // namespace

// Lists the whole old text and then the whole new text, without looking for common lines: "a\nb"
// to "a\nc" gives "-a", "-b", "+a", "+c" below the two headers. With no old text, a blank line
// stands between the headers and the additions.
std::string write_diff(std::string_view path, std::string_view old_text, std::string_view new_text) {
  return "--- " + std::string(path) + "\n+++ " + std::string(path) + "\n" + prefixed(old_text, '-') + "\n" + prefixed(new_text, '+');
}

// Finds the open mission of this chat with a step tied to the operation. The answer is a copy, so
// it stays valid when the journal changes.
std::optional<agent::Mission> mission_owning_operation(const std::vector<agent::Mission>& missions,
                                                       std::string_view conversation, std::string_view operation_id) {
  const agent::Mission* best = nullptr;
  for (const auto& mission : missions) {
    if (mission.conversation != conversation) continue;
    if (!mission.status.is_any_of(records::MissionStatus::RUNNING, records::MissionStatus::WAITING_APPROVAL)) continue;
    bool bound = false;
    for (const auto& step : mission.steps) bound |= step.operation && *step.operation == operation_id;
    if (!bound) continue;
    // Pairs compare `adaptive` first and `updated` second: (1, 5) beats (0, 9). With equal pairs,
    // >= lets the mission later in the list win.
    if (!best || std::pair(mission.adaptive, mission.updated) >= std::pair(best->adaptive, best->updated)) {
      best = &mission;
    }
  }
  if (!best) return std::nullopt;
  return *best;
}

std::expected<Operation, std::string> agent_submit_proposal(AgentRuntime& runtime, std::string_view conversation,
                                                            agent::Proposal proposal) {
  // Read first, so active_objectives and journal_state are not held together. The copy may be out
  // of date by the time it is used; permission_approves therefore checks in the journal that the
  // mission still runs.
  const std::optional<std::string> objective = KAVRO_TRY(active_objective(runtime, conversation));
  Operation operation = KAVRO_TRY(record_proposal(runtime, conversation, objective, std::move(proposal)));
  // The journal's lock is let go before an approved operation is dispatched (which takes the
  // folder's operation lock, then journal_state).
  if (operation.status == records::OperationStatus::APPROVED) {
    return agent_dispatch_operation(runtime, conversation, operation.id);
  }
  return operation;
}

// Settles a PENDING operation once: a second decision meets another status and is refused. A plain
// approval covers this operation alone; the task and always decisions also store a permission that
// approves later proposals with the same capability, path and query. The decision is saved under
// journal_state, which is let go before dispatch.
std::expected<Operation, std::string> agent_decide_operation(AgentRuntime& runtime, std::string_view conversation,
                                                             std::string_view operation_id, std::string_view decision) {
  Operation decided;
  {
    auto state = runtime.journal_state.lock();
    KAVRO_TRY(agent_journal_usable(state));
    Operation* operation = find_operation(*state, conversation, operation_id);
    if (!operation) return common::fail("Operación inexistente");
    if (operation->status != records::OperationStatus::PENDING) {
      return common::fail("Esta autorización ya no está pendiente; no se repetirá");
    }
    const std::uint64_t now = agent_now_ms(*state);
    const LiveGrant* grant = agent_live_grant(*state, conversation);
    const auto& proposal = operation->proposal;
    if (decision == operation_decision::kApproveTask) {
      if (now >= operation->expires) return common::fail("Autorización vencida");
      auto mission = mission_owning_operation(state->journal.missions, conversation, operation_id);
      if (!mission) return common::fail("La operación no pertenece a una tarea pendiente");
      if (!operation_fits_grant(*operation, grant)) return common::fail("El alcance de la tarea cambió");
      // The permission ends with whichever ends first: a grant until 9000 and an operation until
      // 5000 give 5000.
      std::uint64_t expires = grant ? std::min(grant->expires, operation->expires) : operation->expires;
      if (!make_room(*state, now)) return common::fail("Límite de permisos por tarea");
      // Only explicit_permissions grows here, not the list of operations, so `operation` and
      // `proposal` stay valid references for the lines below.
      state->explicit_permissions.push_back(ExplicitPermission{operation->grant_generation, operation->conversation,
                                                               mission->id, proposal.capability, proposal.path,
                                                               proposal.query, operation->root, expires});
      nlohmann::json details = {{"capability", proposal.capability}, {"expires", expires},
                                {"mission_id", mission->id},         {"path", proposal.path},
                                {"query", proposal.query},           {"restored_after_restart", false},
                                {"scope", "EXACT_CAPABILITY_PATH_PROFILE_IN_CURRENT_TASK"}};
      agent_append_event(*state, conversation, "permission", "TASK_GRANTED", details);
    } else if (decision == operation_decision::kApproveAlways) {
      if (now >= operation->expires) return common::fail("Autorización vencida");
      if (!operation_fits_grant(*operation, grant)) return common::fail("El alcance cambió");
      std::optional<std::uint64_t> generation;
      // Without a grant no time limit applies, and the permission lasts until it is removed. Under
      // a grant it lasts as long as that grant, not just as long as this operation.
      std::uint64_t expires = std::numeric_limits<std::uint64_t>::max();
      if (grant) {
        generation = grant->generation;
        expires = grant->expires;
      }
      if (!make_room(*state, now)) return common::fail("Límite de permisos explícitos");
      state->explicit_permissions.push_back(ExplicitPermission{generation, operation->conversation, "*",
                                                               proposal.capability, proposal.path, proposal.query,
                                                               operation->root, expires});
      nlohmann::json details = {{"capability", proposal.capability}, {"expires", expires},
                                {"path", proposal.path},             {"query", proposal.query},
                                {"restored_after_restart", false},   {"revocable", true},
                                {"scope", "EXACT_CAPABILITY_PATH_PROFILE_CURRENT_CHAT_AND_LIVE_SCOPE"}};
      agent_append_event(*state, conversation, "permission", "ALWAYS_GRANTED", details);
    } else if (decision != operation_decision::kDeny && decision != operation_decision::kApprove) {
      // Returns before the status changes, so an unknown decision leaves the operation PENDING.
      return common::fail("Decisión inválida");
    }
    // Expiry outweighs the decision, a denial included. With expires at 1000, an approval at 1000
    // still counts and one at 1001 gives EXPIRED.
    if (operation->expires < now) {
      operation->status = records::OperationStatus::EXPIRED;
    } else {
      operation->status =
          decision == operation_decision::kDeny ? records::OperationStatus::DENIED : records::OperationStatus::APPROVED;
    }
    operation_set_status_with_event(*state, *operation, operation->status.text());
    // Copied because `operation` must not be used once the lock is released.
    decided = *operation;
    if (auto saved = agent_journal_save(*state); !saved) {
      // What could not be saved must not approve anything: all explicit permissions of this chat
      // go, earlier ones included, and the return below keeps the operation from being dispatched.
      std::erase_if(state->explicit_permissions,
                    [&](const ExplicitPermission& p) { return p.conversation == conversation; });
      state->journal_illegible = true;
      return std::unexpected("Autorización sin persistencia confirmada; no se ejecutó: " + saved.error());
    }
  }
  if (decided.status == records::OperationStatus::APPROVED) {
    return agent_dispatch_operation(runtime, conversation, operation_id);
  }
  return decided;
}

// Runs an APPROVED operation in three steps: claim it under journal_state, execute it without that
// lock, then lock again to record the outcome. The folder's lock, where one is needed, is held
// through all three, so operations that share it do not overlap.
std::expected<Operation, std::string> agent_dispatch_operation(AgentRuntime& runtime, std::string_view conversation,
                                                               std::string_view operation_id) {
  // Stays true when the operation is not found: the folder's lock is then taken for nothing and
  // the lookup below refuses.
  bool needs_lock = true;
  {
    // A short look just to learn whether the folder's lock is needed. journal_state is released
    // before that lock is taken, which keeps the order folder first, journal second.
    auto state = runtime.journal_state.lock();
    if (state.poisoned()) return common::fail(kStateBusy);
    if (Operation* operation = find_operation(*state, conversation, operation_id)) {
      needs_lock = !runs_without_folder(runtime, operation->proposal.capability);
    }
  }
  const auto root_lock = KAVRO_TRY(agent_root_operation_lock(runtime, conversation));
  // Declared after `root_lock`, so the guard is destroyed first and unlocks while the handle to
  // the mutex still exists.
  std::unique_lock<std::mutex> folder;
  if (needs_lock) folder = std::unique_lock(*root_lock);

  Operation working;
  std::optional<std::string> root;
  std::filesystem::path storage_root;
  bool mode_not_ask = false;
  {
    auto state = runtime.journal_state.lock();
    KAVRO_TRY(agent_journal_usable(state));
    // Set when an earlier operation ran but its outcome could not be recorded; from then on no
    // further operation is dispatched.
    if (runtime.results_unconfirmed.load()) return common::fail(kJournalIllegible);
    Operation* stored = find_operation(*state, conversation, operation_id);
    if (!stored) return common::fail("Operación inexistente");
    working = *stored;
    const std::uint64_t now = agent_now_ms(*state);
    // Checked again because time may have passed while waiting for the folder. Since the claim
    // below changes the status under this same lock, a second dispatch of the operation stops here
    // and it does not run twice.
    if (working.status != records::OperationStatus::APPROVED || working.expires < now) {
      return common::fail("Permiso vencido o inválido");
    }
    const LiveGrant* grant = agent_live_grant(*state, conversation);
    const bool folderless = runs_without_folder(runtime, working.proposal.capability);
    if (!grant && !folderless) return common::fail("Permiso revocado");
    if (flow_control::agent_turn_cancelled(runtime.cancellation, conversation)) {
      return common::fail("Operación detenida antes del despacho");
    }
    // Only a folderless capability in a chat with no grant skips this check. When a grant is live,
    // even a folderless operation must have been recorded under that same grant.
    if (!(folderless && !grant) && !operation_fits_grant(working, grant)) {
      return common::fail("La concesión o la carpeta cambió");
    }
    // DISPATCHED is saved before the work starts, so the journal shows that the operation may have
    // had effects even if its outcome is lost. If this save fails, nothing is executed.
    working.status = records::OperationStatus::DISPATCHED;
    *stored = working;
    operation_set_status_with_event(*state, working, working.status.text());
    KAVRO_TRY(agent_journal_save(*state));
    // What execution needs is copied out now, because `grant` and `stored` must not be used after
    // the lock is released. `root` stays unset when there is no grant.
    if (grant) root = grant->root.string();
    mode_not_ask = agent_effective_mode(*state, conversation) != agent::Mode::Ask;
    storage_root = state->storage_root;
  }
  // A steady clock, so a change of the system time does not distort the duration.
  auto started = std::chrono::steady_clock::now();
  auto cancel = flow_control::agent_chat_cancel_flag(runtime.cancellation, conversation);
  // Runs with journal_state free, so other chats can use the journal during long work.
  auto result =
      agent_execute_operation(*runtime.operations, working, root, storage_root, cancel, mode_not_ask, runtime.host_map,
                              runtime.workspace_runner);
  working.duration_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
  if (result) {
    working.status = records::OperationStatus::COMPLETED;
    working.result = std::move(*result);
  } else {
    working.status = records::OperationStatus::FAILED;
    // The failure is kept as text under "error", the key the operation result checks read to tell
    // why an operation failed.
    working.result = nlohmann::json{{"error", result.error()}};
  }

  auto state = runtime.journal_state.lock();
  if (state.poisoned()) {
    // The work is done but cannot be recorded: say so, and let nothing further run.
    runtime.results_unconfirmed.store(true);
    return common::fail("Resultado ejecutado con persistencia no confirmada: Estado ocupado. "
                                "Reconciliación manual requerida.");
  }
  // Looked up again, since the journal may have grown during execution and moved its operations in
  // memory.
  Operation* stored = find_operation(*state, conversation, operation_id);
  if (!stored) return common::fail("Operación inexistente");
  *stored = working;
  operation_set_status_with_event(*state, working, working.status.text());
  if (auto saved = agent_journal_save(*state); !saved) {
    // The work cannot be undone at this point, so the journal is marked and the error asks for
    // manual reconciliation instead of a new attempt.
    state->journal_illegible = true;
    return std::unexpected("Resultado ejecutado con persistencia no confirmada: " + saved.error() +
                           ". Reconciliación manual requerida.");
  }
  return working;
}

}  // namespace kavro::flow_control
