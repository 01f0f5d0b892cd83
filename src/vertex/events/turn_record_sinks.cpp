/*
 * Wraps a channel in sinks that copy parts of the passing messages into lists shared with the
 * turn. Both sinks drop a message that is not an object and report success for it. Each list is
 * locked only while it is changed and is free again before the target gets the message.
 */
#include "vertex/events/turn_record_sinks.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "vertex/events/turn_event_kind.hpp"
#include "vertex/events/turn_event_messages.hpp"
#include "records/json_members.hpp"

namespace kavro::vertex {
namespace {

using records::find_member;
using nlohmann::json;

bool is_string(const json* value) { return value != nullptr && value->is_string(); }

// Needs a message that passed is_recorded_line: reading a missing `stage` from a const object is
// undefined. Optional members that are not strings are left out, and a status is kept only beside
// its operation.
json process_event(const json& message, std::uint64_t timestamp) {
  json event{{"source", "NATIVE_RUNTIME_STAGE"}, {"text", message["stage"]}, {"timestamp", timestamp}};
  const json* kind = find_member(message, "kind");
  const json* operation = find_member(message, "operation_id");
  const json* status = find_member(message, "operation_status");
  if (is_string(kind)) event["kind"] = *kind;
  if (is_string(operation)) {
    event["operation"] = *operation;
    if (is_string(status)) event["status"] = *status;
  }
  return event;
}

// A line without a kind is recorded too; only the "status" kind marks it as passing.
bool is_recorded_line(const json& message) {
  const json* stage = find_member(message, "stage");
  if (!is_string(stage) || stage->get_ref<const std::string&>().empty()) return false;
  // This stage is a signal sent by voice_aware_sink, not a line to read.
  if (*stage == kStageVoiceReplyReady) return false;
  const json* kind = find_member(message, "kind");
  return !(is_string(kind) && *kind == turn_event_kind::kStatus);
}

}  // namespace

EventChannel media_sink(std::shared_ptr<SharedJsonList> media, EventChannel target) {
  return EventChannel([media = std::move(media), target = std::move(target)](const json& message) -> EventDelivery {
    if (!message.is_object()) return {};
    if (const json* item = find_member(message, "media"); item != nullptr && item->is_object() && media) {
      auto list = media->lock();
      if (!list.poisoned()) list->push_back(*item);
    }
    return target.deliver(message);
  });
}

EventChannel stage_log_sink(std::shared_ptr<SharedJsonList> process_events, EventChannel target,
                            std::function<std::uint64_t()> now_ms) {
  return EventChannel([events = std::move(process_events), target = std::move(target),
                       now_ms = std::move(now_ms)](const json& message) -> EventDelivery {
    if (!message.is_object()) return {};
    if (!is_recorded_line(message) || !events) return target.deliver(message);
    // Without a clock the event and the message both carry 0.
    const std::uint64_t timestamp = now_ms ? now_ms() : 0;
    json stamped = message;
    {
      auto list = events->lock();
      if (list.poisoned()) return std::unexpected(std::string(kRecordBusy));
      // Only the last event is compared, so lines A, A, B, A leave A, B, A. The list must hold
      // objects, as `value` throws on another type.
      if (list->empty() || list->back().value("text", json()) != message["stage"]) {
        list->push_back(process_event(message, timestamp));
      }
    }
    // A repeated line adds no event but still goes on, with its own timestamp.
    stamped["timestamp"] = timestamp;
    return target.deliver(stamped);
  });
}

}  // namespace kavro::vertex
