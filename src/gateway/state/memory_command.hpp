#pragma once
// `gateway_memory`: the user's notes and feedback kept per workspace, their export, and their
// deletion after a native confirmation.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "common/confirm_dialog.hpp"
#include "gateway/governance/memory_records.hpp"
#include "gateway/governance/persisted.hpp"
#include "gateway/state/gateway_state.hpp"
#include "records/enum.hpp"
#include "records/record.hpp"

namespace kavro::gateway {

inline constexpr std::size_t kNoteLimit = 500;
inline constexpr std::size_t kNoteBytesLimit = 4'000;
inline constexpr std::size_t kEvaluationLimit = 1'000;

struct MemoryCommand {
  std::string workspace;
  std::string action;                      // one of memory_action: "note", "feedback", "export" or "delete"
  std::optional<std::string> text;         // note
  std::optional<std::uint64_t> trace_id;   // feedback
  std::optional<std::uint8_t> score;       // feedback, 1 to 5
  std::optional<std::string> locale;       // the delete question's language
};

// Removes the workspace's notes, evaluations and conversations ("workspace:..." history
// entries); its traces, policy and approval counts stay, and so does every other workspace.
void remove_workspace_memory(Persisted& persisted, std::string_view workspace);

// The `status` of a change to memory: the same text as the LOCAL_CHANGE trace it records.
KAVRO_ENUM(MemoryChangeStatus, LOCAL_CHANGE);

// A note, a rating or a delete, traced and saved: it changed only local memory.
struct MemoryChanged {
  MemoryChangeStatus status = MemoryChangeStatus::LOCAL_CHANGE;
  bool authority_changed = false;
};
const records::RecordTable& record_table(std::type_identity<MemoryChanged>);

// What the workspace's memory holds: its notes, evaluations and conversations (by
// "workspace:session").
struct MemoryExport {
  std::string workspace;
  std::vector<MemoryNote> notes;
  std::vector<Evaluation> evaluations;
  std::map<std::string, std::vector<ChatMessage>> history;
};
const records::RecordTable& record_table(std::type_identity<MemoryExport>);

// Note, feedback and delete answer MemoryChanged; export answers MemoryExport.
using MemoryAnswer = std::variant<MemoryChanged, MemoryExport>;

// Runs one action. Refusals, nothing changed: "WORKSPACE_ID_DENIED",
// "STATE_LOCK", "PERSISTENT_STATE_INVALID_PRESERVED_NO_DISPATCH", "MEMORY_ACTION_DENIED",
// "RETENTION_CONSENT_REQUIRED", "NOTE_REQUIRED", "NOTE_POLICY_DENIED",
// "FEEDBACK_SCORE_DENIED", "REAL_RESULT_REQUIRED", "FEEDBACK_ALREADY_RECORDED",
// "MODEL_REQUIRED", "WORKSPACE_REQUEST_ACTIVE", "MEMORY_DELETE_DENIED"; a failed save gives its
// code with the change kept in memory.
//
// The delete question is asked without holding the state's lock: the workspace is marked as
// asked first, and while it is, every change to it (a request, a policy, a note, feedback,
// another delete) is refused with "WORKSPACE_REQUEST_ACTIVE"; the answer is acted on under
// the lock again. Other commands keep working while the question is open.
std::expected<MemoryAnswer, GatewayFailure> gateway_memory(SharedGatewayState& shared, const MemoryCommand& command,
                                                           const common::ConfirmDialog& confirm);

}  // namespace kavro::gateway
