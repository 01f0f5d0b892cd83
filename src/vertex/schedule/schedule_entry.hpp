#pragma once
// A scheduled chat as the conversation store keeps it in `schedules`: a JSON object (keys in
// byte order) with `id`, `chat`, `message`, `next`, `cadence`, `status`, `created`,
// `background` and `execution`, later also `started`, `last_status` and `finished`. Entries
// come back from the file as free JSON, so every reader here checks each member it uses.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json_fwd.hpp>

#include "records/any_json.hpp"
#include "records/conversation.hpp"
#include "records/enum.hpp"
#include "records/record.hpp"
#include "vertex/store/schedule_status.hpp"

namespace kavro::vertex::schedule {

inline constexpr std::size_t kScheduleLimit = 100;
inline constexpr std::size_t kIdMaxBytes = 100;
inline constexpr std::size_t kMessageMaxBytes = 16'000;
inline constexpr std::uint64_t kNextWindowMs = 31'622'400'000;  // 366 days
inline constexpr std::uint64_t kCadenceOnce = 0;
inline constexpr std::uint64_t kCadenceDaily = 86'400'000;
inline constexpr std::uint64_t kCadenceWeekly = 604'800'000;

// `execution` as set at creation, by `background`.
inline constexpr std::string_view kExecutionBackground = "APP_OPEN_OR_WINDOWS_SUPERVISOR_EVERY_15_MIN";
inline constexpr std::string_view kExecutionWhileOpen = "WHILE_APP_OPEN_REAUTHORIZE_AFTER_RESTART";

// The outcomes "finish" accepts, kept as `last_status`; any of them but a repeating COMPLETED
// also becomes the status (finished_status).
KAVRO_ENUM(ScheduleRunStatus, COMPLETED, PARTIAL, FAILED, WAITING_APPROVAL);

// The refusals of vertex_schedule_create, in the order it checks.
inline constexpr std::string_view kBadId = "ID inválido";
inline constexpr std::string_view kNoConversation = "Conversación inexistente";
inline constexpr std::string_view kBadMessage = "Describe una tarea sin credenciales, hasta 16000 caracteres";
inline constexpr std::string_view kBadNext = "Fecha futura requerida, máximo un año";
inline constexpr std::string_view kBadCadence = "Cadencia no permitida";

// An entry as this program writes it; answered through this record. The store itself keeps its
// entries as free JSON: one this record would not give back unchanged (a status outside the
// variants, written by another version) is answered as it is stored (StoredScheduleEntry).
struct ScheduleEntry {
  std::string id;
  std::string chat;
  std::string message;
  std::uint64_t next = 0;
  std::uint64_t cadence = 0;
  ScheduleStatus status = ScheduleStatus::READY;
  std::uint64_t created = 0;
  bool background = false;
  std::string execution;
  std::optional<std::uint64_t> started;          // from the first claim
  std::optional<ScheduleRunStatus> last_status;  // from the first finish
  std::optional<std::uint64_t> finished;         // from the first finish
};
const records::RecordTable& record_table(std::type_identity<ScheduleEntry>);

// A stored entry as it is answered: its record, or the stored value as it is when the record
// would not give it back unchanged (another key, a value of another kind, not an object).
using StoredScheduleEntry = records::RecordOrJson<ScheduleEntry>;
StoredScheduleEntry stored_schedule_entry(const nlohmann::json& entry);

// 1 to 100 bytes, each an ASCII letter, a digit, '-', '.' or '_'.
bool valid_schedule_id(std::string_view id);

// The member's value when it is an integer ≥ 0; nothing when absent or of another kind.
std::optional<std::uint64_t> non_negative_integer(const nlohmann::json& entry, std::string_view key);
// The member's text; nothing when absent or not a text.
std::optional<std::string_view> text_member(const nlohmann::json& entry, std::string_view key);
// Whether the member is the boolean true.
bool true_member(const nlohmann::json& entry, std::string_view key);

// The new READY entry that `request` describes, created at `now`, for one of `conversations`;
// else the first failing check's text. Changes nothing.
std::expected<nlohmann::json, std::string> vertex_schedule_create(const nlohmann::json& request,
                                                                  std::span<const records::Conversation> conversations,
                                                                  std::uint64_t now);

// The outcome of a run that `value` names exactly; else nothing (also for a value that is not a
// text).
std::optional<ScheduleRunStatus> schedule_run_status_filter(const nlohmann::json& value);

// The status an entry takes when a run finishes with `outcome` (a repeating entry's COMPLETED
// aside: it becomes READY).
ScheduleStatus finished_status(ScheduleRunStatus outcome);

}  // namespace kavro::vertex::schedule
