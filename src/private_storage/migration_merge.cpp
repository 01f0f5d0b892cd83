/*
 * Merges parsed legacy state into the current state in memory, with the rule chosen by file name.
 * The two object-shaped files share a merge of record arrays keyed by a text id, and every other
 * name goes to the merge of reference arrays. Both merges index the current array by id, then walk
 * the legacy array once, appending unknown ids and adding them to the index, so a repeated legacy
 * id meets the record appended before it. Legacy values are moved, not copied, so a merge that
 * fails midway can leave the values it was working on partly changed.
 */
#include "private_storage/migration_merge.hpp"

#include "common/fail.hpp"
#include "common/try.hpp"
#include "records/json_value.hpp"

#include <nlohmann/json.hpp>

#include <unordered_map>

namespace kavro::private_storage {
namespace {

using nlohmann::json;

using common::fail;

// The member `key` of `value`, or null when `value` is not an object or lacks it.
const json& member_or_null(const json& value, std::string_view key) {
  // One shared null outlives the call, so a reference can be returned for a missing member.
  // Callers therefore cannot tell an absent member from one that is null.
  static const json null_value;
  if (!value.is_object()) return null_value;
  const auto found = value.find(key);
  return found == value.end() ? null_value : *found;
}

// The pointer leads into `value` itself, so it must not be used once that value has been moved
// from or its array has grown.
const std::string* text_member(const json& value, std::string_view key) {
  const json& member = member_or_null(value, key);
  return member.is_string() ? member.get_ptr<const std::string*>() : nullptr;
}

// Whether the first `prefix.size()` elements of `whole` equal `prefix`.
bool starts_with_elements(const json& whole, const json& prefix) {
  // Keeps the index below within `whole`. An empty `prefix` matches every list.
  if (prefix.size() > whole.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (!records::json_value_equal(whole[i], prefix[i])) return false;
  }
  return true;
}

// The record that stays when a current and a legacy conversation with one id differ.
std::expected<bool, std::string> legacy_conversation_wins(const json& current, const json& legacy) {
  const json& current_messages = member_or_null(current, "messages");
  const json& legacy_messages = member_or_null(legacy, "messages");
  if (!current_messages.is_array() || !legacy_messages.is_array()) {
    return fail("KAVRO_HISTORY_INVALID");
  }
  // With current [a, b, c] and legacy [a, b], the current one stays. Lists of equal length and
  // content end here too, so differences in the conversation's other members are settled in favour
  // of the current one.
  if (legacy_messages.size() <= current_messages.size() &&
      starts_with_elements(current_messages, legacy_messages)) {
    return false;  // the current conversation holds every legacy message already
  }
  // With current [a] and legacy [a, b], the legacy one wins. Lists that part ways, such as [a, b]
  // and [a, c], pass both tests by and end as a conflict.
  if (current_messages.size() < legacy_messages.size() &&
      starts_with_elements(legacy_messages, current_messages)) {
    return true;
  }
  return fail("KAVRO_HISTORY_CONFLICT_SOURCE_PRESERVED");
}

std::expected<json, std::string> merge_references(json current, json legacy) {
  // Comes before the array test, so two equal values succeed even when they are not arrays. A null
  // current value beside a legacy array is a conflict.
  if (records::json_value_equal(current, legacy)) return current;
  if (!current.is_array() || !legacy.is_array()) {
    return fail("KAVRO_REFERENCE_MIGRATION_CONFLICT_SOURCES_PRESERVED");
  }
  json merged = std::move(current);
  std::unordered_map<std::string, std::size_t> by_id;
  for (std::size_t i = 0; i < merged.size(); ++i) {
    // Current references without a text id stay in the result but cannot be matched. emplace
    // ignores an id it already holds, so the first of several duplicates is the one compared.
    if (const std::string* id = text_member(merged[i], "id")) by_id.emplace(*id, i);
  }
  for (json& reference : legacy) {
    const std::string* id = text_member(reference, "id");
    if (id == nullptr) return fail("KAVRO_REFERENCE_ID_REQUIRED");
    const auto found = by_id.find(*id);
    if (found == by_id.end()) {
      // Must come before the push_back: `id` points into `reference`, which is moved from there.
      // The size before the append is the index the new element gets.
      by_id.emplace(*id, merged.size());
      merged.push_back(std::move(reference));
      continue;
    }
    const json& kept = merged[found->second];
    // Only these two members decide whether the references agree, and a member missing on both
    // sides counts as equal. When they agree, the current reference stays and the legacy one is
    // dropped, whatever else differs.
    if (!records::json_value_equal(member_or_null(kept, "sha256"), member_or_null(reference, "sha256")) ||
        !records::json_value_equal(member_or_null(kept, "conversation"),
                              member_or_null(reference, "conversation"))) {
      return fail("KAVRO_REFERENCE_MIGRATION_CONFLICT_SOURCES_PRESERVED");
    }
  }
  return merged;
}

std::expected<json, std::string> current_object(json current) {
  if (current.is_null()) return json::object();
  if (!current.is_object()) return fail("KAVRO_CURRENT_JSON_INVALID");
  return current;
}

}  // namespace

std::optional<json> migration_parse_json(std::string_view bytes) {
  auto value = records::json_value_from_text(bytes);
  if (!value) return std::nullopt;
  return std::move(*value);
}

std::expected<void, std::string> merge_records_by_id(json& current, json& legacy,
                                                     std::string_view field,
                                                     std::string_view id_key) {
  // Tested without operator[], which would insert a missing field or throw on a value that is
  // neither an object nor null.
  if (!member_or_null(legacy, field).is_array()) return {};
  json& legacy_records = legacy[std::string(field)];
  json& records = current[std::string(field)];
  // operator[] has just created a missing field as null, which becomes an empty array here, even
  // if the legacy array has no records.
  if (!records.is_array()) records = json::array();

  const bool conversations = field == "conversations";
  std::unordered_map<std::string, std::size_t> by_id;  // first record of each id
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (const std::string* id = text_member(records[i], id_key)) by_id.emplace(*id, i);
  }
  for (json& record : legacy_records) {
    const std::string* id = text_member(record, id_key);
    if (id == nullptr) return fail("KAVRO_MIGRATION_RECORD_ID_REQUIRED");
    const auto found = by_id.find(*id);
    if (found == by_id.end()) {
      // The id is copied into the index before the record it points into is moved away.
      by_id.emplace(*id, records.size());
      records.push_back(std::move(record));
      continue;
    }
    json& existing = records[found->second];
    // Outside conversations, a shared id is enough to keep the current record, and differing
    // contents are not reported.
    if (!conversations || records::json_value_equal(existing, record)) continue;
    auto legacy_wins = KAVRO_TRY(legacy_conversation_wins(existing, record));
    if (!legacy_wins) continue;
    // The versions set aside in this release's chat stay with the longer path it is a part of:
    // an earlier release kept none.
    json versions = existing.is_object() && existing.contains("versions") ? std::move(existing["versions"]) : json();
    // This overwrites the whole current conversation, which is why its versions were moved out
    // beforehand. The record keeps its place and id, so the index stays right.
    existing = std::move(record);
    if (!versions.is_null() && existing.is_object() && !existing.contains("versions")) {
      existing["versions"] = std::move(versions);
    }
  }
  return {};
}

std::expected<json, std::string> migration_merge_state_file(json current, json legacy,
                                                            std::string_view file_name) {
  if (file_name == "agent-r7.json") {
    auto merged = KAVRO_TRY(current_object(std::move(current)));
    for (const auto& [field, key] : {std::pair{"operations", "id"}, std::pair{"missions", "id"},
                                     std::pair{"events", "event_id"}}) {
      // `merged` is local, so if a later list fails, the lists already merged are dropped with it.
      KAVRO_TRY(merge_records_by_id(merged, legacy, field, key));
    }
    return merged;
  }
  if (file_name == "gateway-r7.json") {
    auto merged = KAVRO_TRY(current_object(std::move(current)));
    for (const char* key : {"version", "principal", "project"}) {
      // Checked before any record is merged. A member absent on both sides counts as equal, and
      // one absent on a single side matches only null.
      if (!records::json_value_equal(member_or_null(merged, key), member_or_null(legacy, key))) {
        return fail("KAVRO_HISTORY_IDENTITY_MISMATCH");
      }
    }
    KAVRO_TRY(merge_records_by_id(merged, legacy, "conversations", "id"));
    if (member_or_null(legacy, "chat_metadata").is_object()) {
      json& legacy_metadata = legacy["chat_metadata"];
      json& metadata = merged["chat_metadata"];
      if (!metadata.is_object()) metadata = json::object();
      for (auto it = legacy_metadata.begin(); it != legacy_metadata.end(); ++it) {
        // A key the current side holds is left alone, even when its value is null, and the two
        // values are not compared.
        if (!metadata.contains(it.key())) metadata[it.key()] = std::move(it.value());
      }
    }
    return merged;
  }
  return merge_references(std::move(current), std::move(legacy));
}

}  // namespace kavro::private_storage
