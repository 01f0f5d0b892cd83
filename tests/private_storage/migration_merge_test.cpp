/*
 * Runs the migration's JSON parser and its merge by record id on values held in memory, with no
 * storage or files. The legacy value is merged into the current one in place, so each merge test
 * looks at the changed current value or at the error text.
 */
#include "private_storage/migration_merge.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

namespace kavro::private_storage {
namespace {

using nlohmann::json;

// A refusal counts as a test failure, but the caller still gets a JSON null, so the test goes on.
json parse(const std::string& text) {
  auto value = migration_parse_json(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value.value_or(json());
}

TEST(MigrationJson, ParseKeepsTheLaterDuplicateAndRefusesWhatIsNotOneText) {
  EXPECT_EQ(parse(R"({"b": 1, "a": 2, "b": 3})").dump(), R"({"a":2,"b":3})");
  // Among these are a lone 0xE9 byte, which is not UTF-8, and a leading byte-order mark, which
  // nlohmann's own parser would skip.
  for (const char* bad : {"", " ", "{} {}", "[1,]", "\"caf\xE9\"", "\xEF\xBB\xBF{}", "{'a': 1}"}) {
    EXPECT_FALSE(migration_parse_json(bad).has_value()) << bad;
  }
  // Pins the nesting bound: 127 arrays deep passes, 128 does not.
  EXPECT_TRUE(migration_parse_json(std::string(127, '[') + std::string(127, ']')).has_value());
  EXPECT_FALSE(migration_parse_json(std::string(128, '[') + std::string(128, ']')).has_value());
}

TEST(MigrationMerge, RecordsByIdAppendOnlyWhatIsNew) {
  // The current list keeps its own repeated "a" and its numeric id; of the two legacy "b" records
  // the first is appended.
  json current = parse(R"({"ops": [{"id": "a", "v": 1}, {"id": 7}, {"id": "a", "v": 9}]})");
  json legacy = parse(R"({"ops": [{"id": "a", "v": 2}, {"id": "b"}, {"id": "b", "v": 3}]})");
  ASSERT_TRUE(merge_records_by_id(current, legacy, "ops", "id"));
  EXPECT_EQ(current, parse(R"({"ops": [{"id": "a", "v": 1}, {"id": 7}, {"id": "a", "v": 9}, {"id": "b"}]})"));

  // Nothing to merge, or a current field that is no array.
  json untouched = parse(R"({"ops": 5})");
  // In turn: a field that is no array, a legacy value that is no object, and a missing field.
  for (const char* nothing : {R"({"ops": {}})", R"([{"ops": 1}])", "{}"}) {
    json legacy_without = parse(nothing);
    ASSERT_TRUE(merge_records_by_id(untouched, legacy_without, "ops", "id"));
    EXPECT_EQ(untouched, parse(R"({"ops": 5})"));
  }
  // A legacy array does replace the current 5.
  json one = parse(R"({"ops": [{"id": "x"}]})");
  ASSERT_TRUE(merge_records_by_id(untouched, one, "ops", "id"));
  EXPECT_EQ(untouched, parse(R"({"ops": [{"id": "x"}]})"));

  json any = parse("{}");
  json unnamed = parse(R"({"ops": ["a"]})");
  EXPECT_EQ(merge_records_by_id(any, unnamed, "ops", "id").error(), "KAVRO_MIGRATION_RECORD_ID_REQUIRED");
}

TEST(MigrationMerge, MessageListsDecideBetweenConversations) {
  // Both sides hold conversation "c" under different names, so the name that is left tells which
  // record won.
  const auto merged_name = [](const char* current_messages, const char* legacy_messages)
      -> std::expected<json, std::string> {
    json current = json::parse(std::string(R"({"conversations": [{"id": "c", "name": "current", "messages": )") +
                               current_messages + "}]}");
    json legacy = json::parse(std::string(R"({"conversations": [{"id": "c", "name": "legacy", "messages": )") +
                              legacy_messages + "}]}");
    if (auto done = merge_records_by_id(current, legacy, "conversations", "id"); !done) {
      return std::unexpected(done.error());
    }
    return current["conversations"][0]["name"];
  };
  EXPECT_EQ(*merged_name("[1]", "[1, 2]"), "legacy");
  EXPECT_EQ(*merged_name("[]", "[1]"), "legacy");
  EXPECT_EQ(*merged_name("[1, 2]", "[1]"), "current");
  EXPECT_EQ(*merged_name("[1, 2]", "[1, 2]"), "current");
  EXPECT_EQ(*merged_name("[]", "[]"), "current");
  EXPECT_EQ(merged_name("[1, 2]", "[1, 3]").error(), "KAVRO_HISTORY_CONFLICT_SOURCE_PRESERVED");
  // nlohmann's == takes 1 and 1.0 as equal, so the prefix check has to be stricter than that.
  EXPECT_EQ(merged_name("[1]", "[1.0, 2]").error(), "KAVRO_HISTORY_CONFLICT_SOURCE_PRESERVED");
  EXPECT_EQ(merged_name("null", "[1]").error(), "KAVRO_HISTORY_INVALID");
}

// The versions a chat of this release set aside are kept whichever message list wins.
TEST(MigrationMerge, AChatsVersionsStayWithItWhenTheLegacyListIsLonger) {
  const json versions = json::parse(R"({"forks":[{"at":0,"shown":1,"set_aside":[{"version":2,"messages":[9],"forks":[]}]}]})");
  // With [1, 2, 3] the legacy list wins although its record has no versions, so they must be
  // carried over from the current one.
  for (const char* legacy_messages : {"[1, 2]", "[1]", "[1, 2, 3]"}) {
    SCOPED_TRACE(legacy_messages);
    json current = json::parse(R"({"conversations": [{"id": "c", "messages": [1, 2]}]})");
    current["conversations"][0]["versions"] = versions;
    json legacy = json::parse(std::string(R"({"conversations": [{"id": "c", "messages": )") + legacy_messages + "}]}");
    ASSERT_TRUE(merge_records_by_id(current, legacy, "conversations", "id"));
    EXPECT_EQ(current["conversations"][0]["versions"], versions);
    EXPECT_EQ(current["conversations"][0]["messages"].size(), std::max<std::size_t>(2, json::parse(legacy_messages).size()));
  }
}

}  // namespace
}  // namespace kavro::private_storage
