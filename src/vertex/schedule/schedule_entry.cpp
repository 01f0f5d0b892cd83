/*
 * Checks and builds schedule entries, and holds the tolerant readers the rest of the scheduler
 * uses on stored JSON. A create request passes through the member readers, then through the id,
 * chat, message, time and cadence checks, and comes out as a fresh READY entry; the first failed
 * check decides the error. The readers answer with nothing or false instead of throwing, so a
 * damaged entry is skipped by its callers. The status helpers turn a reported outcome into the
 * status the entry ends with.
 */
#include "vertex/schedule/schedule_entry.hpp"

#include <nlohmann/json.hpp>

#include "common/secret_detector.hpp"
#include "common/utf8.hpp"
#include "records/record_table.hpp"

namespace kavro::vertex::schedule {

using nlohmann::json;

const records::RecordTable& record_table(std::type_identity<ScheduleEntry>) {
  using namespace records;
  // The three optional members are absent from a new entry: a claim writes started, and a finish
  // writes last_status and finished.
  static const RecordTable table("ScheduleEntry", refuse_undeclared, {
      required<&ScheduleEntry::id>("id"),
      required<&ScheduleEntry::chat>("chat"),
      required<&ScheduleEntry::message>("message"),
      required<&ScheduleEntry::next>("next"),
      required<&ScheduleEntry::cadence>("cadence"),
      required<&ScheduleEntry::status>("status"),
      required<&ScheduleEntry::created>("created"),
      required<&ScheduleEntry::background>("background"),
      required<&ScheduleEntry::execution>("execution"),
      omitted_when_absent<&ScheduleEntry::started>("started"),
      omitted_when_absent<&ScheduleEntry::last_status>("last_status"),
      omitted_when_absent<&ScheduleEntry::finished>("finished"),
  });
  return table;
}

StoredScheduleEntry stored_schedule_entry(const json& entry) { return records::read_record_or_json<ScheduleEntry>(entry); }

bool valid_schedule_id(std::string_view id) {
  if (id.empty() || id.size() > kIdMaxBytes) return false;
  for (const char c : id) {
    // Explicit ASCII ranges keep the result independent of the locale; spaces, slashes and bytes
    // of non-ASCII letters are refused.
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                         c == '.' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

// Accepts only JSON integers of zero or more: -1, 5.0 and "5" all give nothing.
std::optional<std::uint64_t> non_negative_integer(const json& entry, std::string_view key) {
  if (!entry.is_object()) return std::nullopt;
  const auto found = entry.find(key);
  if (found == entry.end()) return std::nullopt;
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  // The library keeps a number built from a signed C++ integer as signed even when it is positive,
  // so that kind needs its own branch.
  if (found->is_number_integer() && found->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(found->get<std::int64_t>());
  }
  return std::nullopt;
}

// The view points into the entry's own string, so it is valid only while that member is neither
// changed nor destroyed.
std::optional<std::string_view> text_member(const json& entry, std::string_view key) {
  if (!entry.is_object()) return std::nullopt;
  const auto found = entry.find(key);
  if (found == entry.end() || !found->is_string()) return std::nullopt;
  return std::string_view(found->get_ref<const std::string&>());
}

// Strictly the boolean true; 1 and "true" count as false.
bool true_member(const json& entry, std::string_view key) {
  if (!entry.is_object()) return false;
  const auto found = entry.find(key);
  return found != entry.end() && found->is_boolean() && found->get<bool>();
}

namespace {

bool acceptable_message(std::string_view message) {
  // The limit counts bytes, not characters, and is tested first so the two scans run only on text
  // of bounded length.
  return message.size() <= kMessageMaxBytes && !common::trim_unicode_whitespace(message).empty() &&
         !common::contains_secret_like_text(message);
}

bool known_conversation(std::span<const records::Conversation> conversations, std::string_view id) {
  for (const auto& conversation : conversations) {
    if (conversation.id == id) return true;
  }
  return false;
}

}  // namespace

std::expected<json, std::string> vertex_schedule_create(const json& request,
                                                        std::span<const records::Conversation> conversations,
                                                        std::uint64_t now) {
  auto refuse = [](std::string_view text) { return std::unexpected(std::string(text)); };
  const auto id = text_member(request, "id");
  if (!id || !valid_schedule_id(*id)) return refuse(kBadId);
  const auto chat = text_member(request, "chat");
  if (!chat || !known_conversation(conversations, *chat)) return refuse(kNoConversation);
  const auto message = text_member(request, "message");
  if (!message || !acceptable_message(*message)) return refuse(kBadMessage);
  const auto next = non_negative_integer(request, "next");
  // The test against now must precede the subtraction, which would otherwise wrap for a past time.
  // The window's end is excluded: with now at 1000 and a window of 100, times 1000 to 1099 pass
  // and 1100 is refused.
  if (!next || *next < now || *next - now >= kNextWindowMs) return refuse(kBadNext);
  const auto cadence = non_negative_integer(request, "cadence");
  if (!cadence || (*cadence != kCadenceOnce && *cadence != kCadenceDaily && *cadence != kCadenceWeekly)) {
    return refuse(kBadCadence);
  }
  const bool background = true_member(request, "background");
  // Built from the checked values alone, so other request members are dropped, and a status or
  // created time sent by the caller has no effect.
  return json{{"id", *id},
              {"chat", *chat},
              {"message", *message},
              {"next", *next},
              {"cadence", *cadence},
              {"status", records::enum_name(ScheduleStatus::READY)},
              {"created", now},
              {"background", background},
              {"execution", background ? kExecutionBackground : kExecutionWhileOpen}};
}

std::optional<ScheduleRunStatus> schedule_run_status_filter(const json& value) {
  if (!value.is_string()) return std::nullopt;
  return records::enum_from_name<ScheduleRunStatus>(value.get_ref<const std::string&>());
}

ScheduleStatus finished_status(ScheduleRunStatus outcome) {
  switch (outcome) {
    case ScheduleRunStatus::COMPLETED: return ScheduleStatus::COMPLETED;
    case ScheduleRunStatus::PARTIAL: return ScheduleStatus::PARTIAL;
    case ScheduleRunStatus::FAILED: return ScheduleStatus::FAILED;
    case ScheduleRunStatus::WAITING_APPROVAL: return ScheduleStatus::WAITING_APPROVAL;
  }
  // Reached only by a value outside the enumerators, which then counts as a failure.
  return ScheduleStatus::FAILED;
}

}  // namespace kavro::vertex::schedule
