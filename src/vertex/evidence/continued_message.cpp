/*
 * Joins the records of two successive parts of a turn into one message. The later part is the
 * base, and its members stand unless they are merged here; lists run earlier part first,
 * operations are matched by id and token totals are added. Both arguments are held by value, so
 * their members are moved out instead of copied.
 */
#include "vertex/evidence/continued_message.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "records/json_members.hpp"
#include "records/json_value.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;

// The member `key` of an object message, or null.
json take_member(json& message, std::string_view key) {
  if (!message.is_object()) return nullptr;
  auto found = message.find(key);
  if (found == message.end()) return nullptr;
  // The move leaves null in the message, so a member can be taken only once.
  return std::move(*found);
}

json array_or_empty(json value) { return value.is_array() ? std::move(value) : json::array(); }

void append_all(json& list, json more) {
  if (!more.is_array()) return;
  for (auto& entry : more) list.push_back(std::move(entry));
}

using records::non_negative_integer;

// The static null gives entries without an id something to refer to after the return.
const json& id_of(const json& operation) {
  static const json kNull;
  if (!operation.is_object()) return kNull;
  auto found = operation.find("id");
  return found == operation.end() ? kNull : *found;
}

// The later state of an operation takes the earlier one's place in the list: [a1, b1] and [b2, c2]
// give [a1, b2, c2].
json merge_operations(json earlier, json next) {
  json merged = array_or_empty(std::move(earlier));
  if (!next.is_array()) return merged;
  for (auto& entry : next) {
    const json& id = id_of(entry);
    json* listed = nullptr;
    for (auto& present : merged) {
      if (records::json_value_equal(id_of(present), id)) {
        listed = &present;
        break;
      }
    }
    // `id` points into `entry`, so it must be read before the entry is moved. A null id never
    // overwrites a listed entry.
    if (listed == nullptr) {
      merged.push_back(std::move(entry));
    } else if (!id.is_null()) {
      *listed = std::move(entry);
    }
  }
  return merged;
}

}  // namespace

json public_turn_message(json earlier, json next) {
  if (!next.is_object()) next = json::object();

  // The earlier answer becomes a progress entry with its verification, placed between the earlier
  // progress and the later, so `content` stays that of the later part.
  json progress = array_or_empty(take_member(earlier, "public_progress"));
  if (earlier.is_object()) {
    auto content = earlier.find("content");
    if (content != earlier.end() && content->is_string()) {
      json verification = take_member(earlier, "verification");
      progress.push_back({{"text", std::move(*content)}, {"verification", std::move(verification)}});
    }
  }
  append_all(progress, take_member(next, "public_progress"));
  next["public_progress"] = std::move(progress);

  // The merged message starts when the earlier part did; without a number there, the later part's
  // own value stays.
  if (json started = take_member(earlier, "process_started"); started.is_number()) {
    next["process_started"] = std::move(started);
  }

  for (std::string_view key : {"grounding", "inference_ledger", "process_events"}) {
    json list = array_or_empty(take_member(earlier, key));
    append_all(list, take_member(next, key));
    next[std::string(key)] = std::move(list);
  }

  next["operations"] = merge_operations(take_member(earlier, "operations"), take_member(next, "operations"));

  std::uint64_t tokens = non_negative_integer(take_member(earlier, "turn_total_tokens")).value_or(0);
  if (auto more = non_negative_integer(take_member(next, "turn_total_tokens"))) {
    // The sum stops at the maximum: with room for 10, adding 25 gives the maximum instead of
    // wrapping to 14.
    const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - tokens;
    tokens = *more > room ? std::numeric_limits<std::uint64_t>::max() : tokens + *more;
  }
  next["turn_total_tokens"] = tokens;

  // Rounds come from the earlier part alone, its trace last, while the later trace stays in place.
  // Joining three parts in turn gives rounds [t1, t2] and trace t3.
  json rounds = array_or_empty(take_member(earlier, "processing_rounds"));
  if (json trace = take_member(earlier, "processing_trace"); !trace.is_null()) rounds.push_back(std::move(trace));
  next["processing_rounds"] = std::move(rounds);
  return next;
}

}  // namespace kavro::vertex
