/*
 * Changes the stored schedule entries through one transaction: lock, copy what may change, apply
 * the action, log it, save, then tell the supervisor. The action functions edit the store in place
 * and return an Applied or a refusal text; vertex_schedule alone saves or puts the copies back. An
 * entry moves from READY to RUNNING by a claim and leaves RUNNING by a finish, while authorising,
 * pausing and deleting are refused during a run. Listing takes a separate path with its own lock,
 * because it changes nothing and ends with a slow call.
 */
#include "vertex/schedule/schedule_command.hpp"

#include <algorithm>
#include <limits>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/try.hpp"
#include "platform/supervisor_task/supervisor_task.hpp"
#include "records/record_table.hpp"
#include "vertex/store/chat_trash.hpp"
#include "vertex/store/schedule_status.hpp"
#include "vertex/store/store_file.hpp"
#include "vertex/evidence/evidence_sets.hpp"
#include "vertex/schedule/schedule_entry.hpp"

namespace kavro::vertex::schedule {
namespace {

using nlohmann::json;

namespace action {
inline constexpr std::string_view kList = "list";
inline constexpr std::string_view kCreate = "create";
inline constexpr std::string_view kAuthorize = "authorize";
inline constexpr std::string_view kPause = "pause";
inline constexpr std::string_view kDelete = "delete";
inline constexpr std::string_view kClaim = "claim";
inline constexpr std::string_view kFinish = "finish";
}  // namespace action

std::unexpected<std::string> refuse(std::string_view text) { return std::unexpected(std::string(text)); }

// What an action answers, and whether it changed the store (then it is saved).
struct Applied {
  // An empty answer is a valid result, used by a claim that finds nothing to run.
  ScheduleAnswer answer;
  bool changed = true;
};
using Outcome = std::expected<Applied, std::string>;

// Sticks at the largest value instead of wrapping, since a wrapped time would look long past and
// make the entry due at once.
std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// An entry whose status is missing or not text matches no status, because an empty optional never
// equals a value.
bool status_is(const json& entry, ScheduleStatus status) {
  return text_member(entry, "status") == records::enum_name(status);
}

// The first entry with `id`, ready to be changed; null when none.
json* find_entry(Data& data, std::string_view id) {
  // The returned pointer leads into the schedules vector, so adding or erasing entries makes it
  // unusable.
  for (auto& held : data.schedules) {
    if (text_member(*held, "id") == id) return &held.mutable_value();
  }
  return nullptr;
}

// Creating also authorises: the id joins the authorised set, so the entry can be claimed in this
// run without a separate authorize. The set and the list are changed only after each check has
// passed.
Outcome create(VertexStore& store, const json& request, std::uint64_t now) {
  if (!store.data.consent) return refuse(kCreateNeedsConsent);
  if (store.data.schedules.size() >= kScheduleLimit) return refuse(kTooMany);
  json entry = KAVRO_TRY(vertex_schedule_create(request, store.data.conversations, now));
  const std::string id = entry["id"].get<std::string>();
  if (find_entry(store.data, id) != nullptr) return refuse(kDuplicate);
  store.authorised_schedules.insert(id);
  store.data.schedules.emplace_back(entry);
  return Applied{stored_schedule_entry(entry)};
}

// Makes an entry claimable again from any state but RUNNING, including paused and finished ones.
// Status and authorised id must both be set, since a claim requires both.
Outcome authorize(VertexStore& store, std::string_view id, const json& request, std::uint64_t now) {
  if (!store.data.consent) return refuse(kAuthorizeNeedsConsent);
  json* entry = find_entry(store.data, id);
  if (entry == nullptr) return refuse(kMissing);
  if (status_is(*entry, ScheduleStatus::RUNNING)) return refuse(kAuthorizeRunning);
  if (const auto chat = text_member(*entry, "chat"); chat && in_trash(store.data, *chat)) return refuse(kChatInTrash);
  const auto next = non_negative_integer(*entry, "next");
  // A time still ahead is kept; a past or unusable one is moved. With now at 100000, a next of
  // 90000 becomes 105000, while 120000 stays.
  if (!next || *next < now) (*entry)["next"] = add_saturating(now, kAuthorizeDelayMs);
  (*entry)["status"] = records::enum_name(ScheduleStatus::READY);
  // Only a real boolean changes the background choice; a request without one leaves the stored
  // value alone.
  if (request.is_object()) {
    if (const auto background = request.find("background"); background != request.end() && background->is_boolean()) {
      (*entry)["background"] = background->get<bool>();
    }
  }
  store.authorised_schedules.insert(std::string(id));
  return Applied{stored_schedule_entry(*entry)};
}

// Both actions withdraw the authorisation, so a paused entry needs a new authorize before it can
// be claimed.
Outcome pause_or_delete(VertexStore& store, std::string_view id, bool remove) {
  json* entry = find_entry(store.data, id);
  if (entry == nullptr) return refuse(kMissing);
  if (status_is(*entry, ScheduleStatus::RUNNING)) return refuse(kChangeRunning);
  (*entry)["status"] = records::enum_name(ScheduleStatus::PAUSED);
  store.authorised_schedules.erase(std::string(id));
  // The entry pointer must not be used after this erase, which shifts or destroys what it points
  // to.
  if (remove) std::erase_if(store.data.schedules, [id](const JsonValue& held) { return text_member(*held, "id") == id; });
  return Applied{ScheduleChanged{}};
}

// Chats that must not receive a scheduled message now: those waiting for the user's answer or
// approval, those with a running turn and those in the Papelera.
std::set<std::string> busy_chats(const VertexStore& store) {
  std::set<std::string> busy = collect_waiting_conversation_ids(store.data.conversations);
  for (const auto& [chat, cancel] : store.running) busy.insert(chat);
  for (std::string& chat : trashed_chats(store.data)) busy.insert(std::move(chat));
  return busy;
}

// Picks the first eligible entry in stored order, not the one that has waited longest, and marks
// it RUNNING. The caller saves that mark before answering, so the window gets the entry only once
// the claim is on file.
Outcome claim(VertexStore& store, const ScheduleServices& services, std::uint64_t now) {
  // Marked unchanged, so a claim that finds nothing writes neither the activity log nor the file.
  const Applied nothing{std::nullopt, false};
  if (services.dictation_running != nullptr && services.dictation_running->load()) return nothing;
  // Four running turns still allow a claim; five do not.
  if (store.running.size() > kClaimTurnLimit || !store.data.consent) return nothing;
  const auto& schedules = store.data.schedules;
  // One RUNNING entry blocks claims for all chats, so scheduled runs never overlap.
  if (std::any_of(schedules.begin(), schedules.end(),
                  [](const JsonValue& held) { return status_is(*held, ScheduleStatus::RUNNING); })) {
    return nothing;
  }
  const std::set<std::string> busy = busy_chats(store);
  for (auto& held : store.data.schedules) {
    const json& entry = *held;
    const auto chat = text_member(entry, "chat");
    const auto next = non_negative_integer(entry, "next");
    const auto id = text_member(entry, "id");
    // READY in the file is not enough: the id must also be in the authorised set. An entry with no
    // usable chat, time or id is passed over and stays as it was.
    if (!chat || busy.contains(std::string(*chat)) || !status_is(entry, ScheduleStatus::READY) || !next ||
        *next > now || !id || !store.authorised_schedules.contains(std::string(*id))) {
      continue;
    }
    json& claimed = held.mutable_value();
    claimed["status"] = records::enum_name(ScheduleStatus::RUNNING);
    claimed["started"] = now;
    return Applied{stored_schedule_entry(claimed)};
  }
  return nothing;
}

// Closes a run with the reported outcome. The authorised id is left in place, so a repeating entry
// can be claimed again without a new authorize.
Outcome finish(VertexStore& store, std::string_view id, const json& request, std::uint64_t now) {
  json* entry = nullptr;
  for (auto& held : store.data.schedules) {
    // Matching on RUNNING as well as the id means a second report for the same run is refused, as
    // the first one already moved the entry on.
    if (text_member(*held, "id") == id && status_is(*held, ScheduleStatus::RUNNING)) {
      entry = &held.mutable_value();
      break;
    }
  }
  if (entry == nullptr) return refuse(kNotRunning);
  // A missing status becomes null, which the filter refuses just like an unknown name.
  const json reported = request.is_object() ? request.value("status", json()) : json();
  const auto status = schedule_run_status_filter(reported);
  if (!status) return refuse(kStatusNotAllowed);
  (*entry)["last_status"] = records::enum_name(*status);
  (*entry)["finished"] = now;
  const auto cadence = non_negative_integer(*entry, "cadence");
  // Only a COMPLETED run repeats: with cadence 1000 and a report at 5000, next becomes 6000. After
  // any other outcome even a repeating entry takes that outcome as its status and waits for a new
  // authorize.
  if (cadence && *cadence > 0 && *status == ScheduleRunStatus::COMPLETED) {
    // A repeating entry counts its next run from this report.
    (*entry)["status"] = records::enum_name(ScheduleStatus::READY);
    (*entry)["next"] = add_saturating(now, *cadence);
  } else {
    (*entry)["status"] = records::enum_name(finished_status(*status));
  }
  return Applied{stored_schedule_entry(*entry)};
}

Outcome apply(VertexStore& store, const ScheduleServices& services, std::string_view name, std::string_view id,
              const json& request, std::uint64_t now) {
  if (name == action::kCreate) return create(store, request, now);
  if (name == action::kAuthorize) return authorize(store, id, request, now);
  if (name == action::kPause) return pause_or_delete(store, id, false);
  if (name == action::kDelete) return pause_or_delete(store, id, true);
  if (name == action::kClaim) return claim(store, services, now);
  if (name == action::kFinish) return finish(store, id, request, now);
  return refuse(kUnknownAction);
}

std::expected<ScheduleListing, std::string> list(VertexState& state, const ScheduleServices& services) {
  ScheduleListing listing;
  bool background = false;
  {
    auto lock = state.lock();
    if (lock.poisoned()) return refuse(kStateBusyText);
    if (auto notice = history_unreadable_notice(*lock)) return std::unexpected(std::move(*notice));
    for (const auto& held : lock->data.schedules) {
      listing.tasks.push_back(stored_schedule_entry(*held));
      // Counts background entries in any status, paused ones too, unlike background_entry_ready,
      // which wants READY.
      background = background || true_member(*held, "background");
    }
    listing.authorized.assign(lock->authorised_schedules.begin(), lock->authorised_schedules.end());
  }
  // The system tool runs after the lock is released: the chats need not wait for it.
  listing.supervisor = background && services.supervisor_status
                           ? services.supervisor_status()
                           : platform::supervisor_task_status_to_json(platform::SupervisorTaskStatus{});
  return listing;
}

}  // namespace

const records::RecordTable& record_table(std::type_identity<ScheduleListing>) {
  using namespace records;
  static const RecordTable table("ScheduleListing", refuse_undeclared, {
      required<&ScheduleListing::tasks>("tasks"),
      required<&ScheduleListing::authorized>("authorized"),
      required<&ScheduleListing::supervisor>("supervisor"),
  });
  return table;
}

const records::RecordTable& record_table(std::type_identity<ScheduleChanged>) {
  using namespace records;
  static const RecordTable table("ScheduleChanged", refuse_undeclared, {
      required<&ScheduleChanged::status>("status"),
  });
  return table;
}

bool background_entry_ready(const VertexStore& store) {
  return std::any_of(store.data.schedules.begin(), store.data.schedules.end(), [](const JsonValue& held) {
    return true_member(*held, "background") && status_is(*held, ScheduleStatus::READY);
  });
}

std::expected<ScheduleAnswer, std::string> vertex_schedule(VertexState& state, const ScheduleServices& services,
                                                           std::string_view action, std::string_view id,
                                                           const json& request) {
  // Must come before the lock below, because list takes the same lock itself.
  if (action == action::kList) return ScheduleAnswer(KAVRO_TRY(list(state, services)));
  auto lock = state.lock();
  if (lock.poisoned()) return refuse(kStateBusyText);
  VertexStore& store = *lock;
  if (auto notice = history_unreadable_notice(store)) return std::unexpected(std::move(*notice));

  // What an action may change, put back when it is refused or its save fails.
  std::vector<JsonValue> kept_schedules = store.data.schedules;
  std::vector<JsonValue> kept_activity = store.data.activity;
  std::set<std::string> kept_authorised = store.authorised_schedules;
  // Moves the copies back, so it can run only once; both callers return right after it.
  auto restore = [&] {
    store.data.schedules = std::move(kept_schedules);
    store.data.activity = std::move(kept_activity);
    store.authorised_schedules = std::move(kept_authorised);
  };

  // Read once, so the times written into the entry and the activity record agree.
  const std::uint64_t now = services.clock.unix_time_ms();
  auto applied = apply(store, services, action, id, request, now);
  if (!applied) {
    restore();
    return std::unexpected(std::move(applied.error()));
  }
  if (!applied->changed) return std::move(applied->answer);
  // Recorded before the save, so the record reaches the file with the change it describes.
  append_activity(store.data, json{{"action", action}, {"at", now}, {"event", "schedule"}, {"id", id}});
  // The activity flag is needed because a record was just appended to the log, which a
  // schedules-only change would not announce.
  StoreChange change = StoreChange::only_schedules();
  change.activity = true;
  if (auto saved = vertex_history_save(store, change); !saved) {
    restore();
    return std::unexpected(std::move(saved.error()));
  }
  // Runs with the lock still held, which is why the callback must not wait. Syncing on a claim
  // could report false while the only background entry is still running.
  if (action != action::kClaim && services.supervisor_sync) services.supervisor_sync(background_entry_ready(store));
  return std::move(applied->answer);
}

}  // namespace kavro::vertex::schedule
