#pragma once
// The scheduled-chat command: lists, creates, authorises, pauses, deletes, claims and finishes
// the entries of the conversation store's `schedules`. The program never runs an entry itself:
// the main window claims a due one, sends its message as an ordinary chat message and reports
// the outcome with "finish".
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/wall_clock.hpp"
#include "records/enum.hpp"
#include "records/json_value.hpp"
#include "records/record.hpp"
#include "vertex/store/vertex_state.hpp"
#include "vertex/schedule/schedule_entry.hpp"

namespace kavro::vertex::schedule {

inline constexpr std::string_view kUnknownAction = "Acción de tarea no permitida";
inline constexpr std::string_view kCreateNeedsConsent = "Conecta Google antes de programar una tarea";
inline constexpr std::string_view kAuthorizeNeedsConsent = "Conecta Google antes de autorizar una tarea";
inline constexpr std::string_view kTooMany = "Máximo cien tareas";
inline constexpr std::string_view kDuplicate = "Tarea existente";
inline constexpr std::string_view kMissing = "Tarea inexistente";
inline constexpr std::string_view kAuthorizeRunning = "Tarea en ejecución";
inline constexpr std::string_view kChangeRunning = "Detén la respuesta antes de cambiar esta tarea";
inline constexpr std::string_view kNotRunning = "Tarea no está en ejecución";
inline constexpr std::string_view kStatusNotAllowed = "Estado no permitido";

// With more running chat turns than this, nothing is claimed.
inline constexpr std::size_t kClaimTurnLimit = 4;
// An entry authorised with its time past runs this long after.
inline constexpr std::uint64_t kAuthorizeDelayMs = 5'000;

struct ScheduleServices {
  const common::WallClock& clock;
  // Set while a dictation runs; read without a lock. Null: no dictation ever runs.
  const std::atomic<bool>* dictation_running = nullptr;
  // The status object of the supervisor's task (runs the system tool); asked by "list" only
  // while some entry may run in the background, and never under the store's lock.
  std::function<nlohmann::json()> supervisor_status;
  // Told, after every saved change but a claim, whether some background entry is READY (the
  // task must then exist). Must not wait.
  std::function<void(bool wanted)> supervisor_sync;
};

// "list": every stored entry, the ids authorised in this run and the supervisor's task status
// (as supervisor_task_status_to_json gives it).
struct ScheduleListing {
  std::vector<StoredScheduleEntry> tasks;
  std::vector<std::string> authorized;
  records::JsonValue supervisor;
};
const records::RecordTable& record_table(std::type_identity<ScheduleListing>);

// The `status` of what "pause" and "delete" answer.
KAVRO_ENUM(ScheduleChangeStatus, PAUSED_OR_REMOVED);

// "pause" and "delete": the entry is paused, or gone.
struct ScheduleChanged {
  ScheduleChangeStatus status = ScheduleChangeStatus::PAUSED_OR_REMOVED;
};
const records::RecordTable& record_table(std::type_identity<ScheduleChanged>);

// The listing; the entry a create, authorize, claim or finish left; the change of a pause or
// delete; nothing (null) for a claim that found no entry to run.
using ScheduleAnswer = std::optional<std::variant<ScheduleListing, StoredScheduleEntry, ScheduleChanged>>;

// Runs `action` ("list", "create", "authorize", "pause", "delete", "claim", "finish") on the
// entry `id` (create: the entry `request` describes). Changes are saved before they are answered
// and recorded in the activity log by the same save; a refusal or a failed save leaves the
// store, its file and the authorised set as they were. Errors: "Estado ocupado", the unreadable
// notice, the action's refusal texts, the save's texts.
std::expected<ScheduleAnswer, std::string> vertex_schedule(VertexState& state, const ScheduleServices& services,
                                                           std::string_view action, std::string_view id,
                                                           const nlohmann::json& request);

// Whether some entry has `background` true and `status` "READY".
bool background_entry_ready(const VertexStore& store);

}  // namespace kavro::vertex::schedule
