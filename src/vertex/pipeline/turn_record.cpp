/*
 * Builds the JSON values a chat turn leaves behind and updates the conversation it ran in. The
 * message and event builders only assemble what they are handed; the error text goes into a
 * failure record as given, so a caller that wants it screened passes it through
 * screened_error_text first. Two functions change a conversation in place: one drops a steering
 * note, the other moves the summary, the compaction mark and the token count forward.
 */
#include "vertex/pipeline/turn_record.hpp"

#include <optional>

#include "common/secret_detector.hpp"
#include "records/json_members.hpp"
#include "private_storage/sensitive_text.hpp"
#include "records/message_role.hpp"
#include "records/message_status.hpp"
#include "records/turn_verification.hpp"

namespace kavro::vertex::pipeline {

using records::member;
namespace {

using nlohmann::json;

// A count may sit in the JSON as a signed or an unsigned integer, so both are accepted: 7 gives 7
// either way. A negative number, a float such as 7.0, a string or null gives nothing, which lets
// callers fall back.
std::optional<std::uint64_t> unsigned_count(const json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}


}  // namespace

json user_turn_message(const std::vector<json>& attachments, std::string_view message, std::string_view objective,
                       const json& route, std::uint64_t now_ms) {
  return json{{"attachments", json(attachments)},
              {"content", message},
              {"continuation_objective", objective},
              {"request_routing", route},
              {"role", records::message_role::kUser},
              {"status", records::message_status::kSending},
              {"time", now_ms}};
}

std::string screened_error_text(std::string_view error) {
  // Either detector is enough, and the whole text is replaced, not just the part that matched.
  if (common::contains_secret_like_text(error) || private_storage::contains_secret_like_text_extended(error)) {
    return std::string(kScreenedErrorText);
  }
  return std::string(error);
}

std::string failure_content(TurnEnd end, std::string_view error) {
  if (end == TurnEnd::Stopped) return std::string(kStopText);
  std::string text(kFailureHead);
  text += error;
  text += "\n\n";
  text += kFailureTail;
  return text;
}

json failure_record(const FailureRecordInputs& inputs) {
  // Streamed words count only for a stopped turn. A failed turn gets the failure text even when
  // words were passed in, and a stopped turn without words gets the fixed stop text.
  const bool kept = inputs.end == TurnEnd::Stopped && !inputs.kept_words.empty();
  json record{{"content", kept ? std::string(inputs.kept_words) : failure_content(inputs.end, inputs.error)},
              {"error", inputs.error},
              {"mission", inputs.mission},
              {"process_events", inputs.process_events},
              {"process_finished", inputs.finished_ms},
              {"process_started", inputs.started_ms},
              {"processing_trace", inputs.processing_trace},
              {"role", records::message_role::kAssistant},
              {"verification", records::enum_name(records::TurnVerification::PARTIAL_OBSERVED_FAILURE)}};
  if (kept) record["stopped"] = true;
  return record;
}

json inference_event(std::string_view conversation, std::uint64_t duration_ms, const json* record, const std::string* error,
                     std::uint64_t time_ms) {
  // Stays null when there is no record, so an error entry carries null metadata, not an empty
  // object.
  json metadata;
  if (record != nullptr) {
    metadata = json::object();
    for (const char* key : {"chunks", "model", "model_version", "usage"}) metadata[key] = member(*record, key);
  }
  return json{{"conversation", conversation},
              {"duration_ms", duration_ms},
              {"error", error != nullptr ? json(*error) : json()},
              {"event", "inference"},
              {"metadata", std::move(metadata)},
              {"status", record != nullptr ? "GENERATED_UNVERIFIED" : "ERROR_NO_AUTO_RETRY"},
              {"time", time_ms}};
}

void remove_steering_message(records::Conversation& conversation, std::string_view note) {
  auto& messages = conversation.messages;
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
    const json& message = it->get();
    const json& steer = member(message, "steer");
    const json& content = member(message, "content");
    if (steer.is_boolean() && steer.get<bool>() && content.is_string() && content.get_ref<const std::string&>() == note) {
      // base() of a reverse iterator points one element past it, so the next one's base is the
      // matched message itself. Erasing invalidates the iterators, hence the immediate return; an
      // older message with the same note stays.
      messages.erase(std::next(it).base());
      return;
    }
  }
}

void apply_turn_accounting(records::Conversation& conversation, const json& record) {
  const json& compaction = member(record, "automatic_compaction");
  if (const json& summary = member(compaction, "summary"); summary.is_string()) {
    conversation.summary = summary.get<std::string>();
    const std::size_t count = conversation.messages.size();
    // The summary stands for all but the last two messages: with 10 stored, 8 are marked
    // compacted. The test keeps the unsigned subtraction from wrapping when there are fewer than
    // two.
    conversation.compacted = count >= 2 ? count - 2 : 0;
    const json& hash = member(compaction, "source_hash");
    conversation.summary_hash = hash.is_string() ? hash.get<std::string>() : std::string();
  }
  const json& usage = member(record, "usage");
  std::uint64_t prompt = 0;
  // A reported count of 0 is still a count, so the official figure is used only when the usage
  // holds no valid one.
  if (auto count = unsigned_count(member(usage, "promptTokenCount"))) {
    prompt = *count;
  } else if (auto official = unsigned_count(member(record, "official_context_tokens"))) {
    prompt = *official;
  }
  const std::uint64_t candidates = unsigned_count(member(usage, "candidatesTokenCount")).value_or(0);
  // Compares before adding, so a sum that would overflow stays at the maximum instead of wrapping
  // to a small number.
  conversation.context_tokens = candidates > UINT64_MAX - prompt ? UINT64_MAX : prompt + candidates;
}

json turn_mission_of(const json& agent_state, std::string_view objective) {
  const json& missions = member(agent_state, "missions");
  if (!missions.is_array()) return json();
  for (auto it = missions.rbegin(); it != missions.rend(); ++it) {
    const json& adaptive = member(*it, "adaptive");
    const json& text = member(*it, "objective");
    // The type tests come first because get_ref throws on a value that is not a string. An empty
    // objective is a suffix of any text and so matches the newest adaptive mission.
    if (adaptive.is_boolean() && adaptive.get<bool>() && text.is_string() &&
        std::string_view(text.get_ref<const std::string&>()).ends_with(objective)) {
      return *it;
    }
  }
  return json();
}

}  // namespace kavro::vertex::pipeline
