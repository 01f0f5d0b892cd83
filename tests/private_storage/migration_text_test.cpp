#include "private_storage/migration_text.hpp"

#include "private_storage/migration_merge.hpp"
#include "records/json_value.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

namespace kavro::private_storage {
namespace {

// The text written through the whole value's tree, as an import with a current file writes it.
std::string through_tree(const std::string& text) {
  const auto value = migration_parse_json(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? records::json_value_to_string(*value).value() : std::string();
}

TEST(MigrationLegacyText, IsTheTextOfTheWholeValue) {
  const std::string deepest = R"({"a":[)" + std::string(125, '[') + std::string(125, ']') + "]}";
  const char* cases[] = {
      // A legacy store's keys out of order, at every level.
      R"({"version":7,"principal":"ana","conversations":[{"name":"b","id":"2","messages":)"
      R"([{"time":1767000000000,"role":"user","content":"hola"}]},{"id":"1","messages":[]}],)"
      R"("chat_metadata":{"z":{"pinned":true},"a":{}}})",
      // The later of two equal outer keys, whatever the kinds.
      R"({"b":[1,2],"a":1,"b":{"x":[3]}})",
      R"({"a":[1],"a":[2,3],"c":null,"a":[4]})",
      R"({"a":{"y":1,"y":2}})",
      // Equal keys and out-of-order keys deep inside elements, objects within objects.
      R"([{"b":1,"a":2,"b":[{"d":1,"c":{"f":0,"e":[{"h":1,"g":2}]},"d":3}]},{"b":{}}])",
      // Keys ordered by their bytes once read: escaped, beyond ASCII, empty, one the start of another.
      R"({"\u0062":1,"a":2,"\u00e9":3,"z":4,"":5,"ab":6,"a\"":7,"é":8})",
      // White space, escapes and numbers of each kind.
      " { \"k\" : [ \"\\u00e9\\n\\\"\" , 1.0 , -0 , 1e2 , -5 , 18446744073709551615 , true ] , \"j\" : \"\\/\" } ",
      // Outer texts that are not objects, and empty ones.
      R"([{"b":1,"a":2},[3,[4]],"x"])",
      R"("solo")",
      "1.50",
      "{}",
      "[]",
      R"({"a":[],"b":{}})",
  };
  for (const char* text : cases) {
    const auto written = migration_legacy_text(text);
    ASSERT_TRUE(written.has_value()) << text;
    EXPECT_EQ(*written, through_tree(text)) << text;
  }
  // The outer object and an array within it count against the nesting budget as in a tree.
  ASSERT_TRUE(migration_legacy_text(deepest).has_value());
  EXPECT_EQ(*migration_legacy_text(deepest), through_tree(deepest));
}

TEST(MigrationLegacyText, RefusesWhatIsNotOneJsonText) {
  const std::string too_deep = R"({"a":[)" + std::string(126, '[') + std::string(126, ']') + "]}";
  const std::string cases[] = {
      "",          " ",           R"({"a":1)",      R"({"a":[1,]})", R"({"a":1} x)", "[1] [2]",
      R"({"a":[1)", "{'a': 1}",   "\"caf\xE9\"",   "{\"a\":[\"\xff\"]}", "\xEF\xBB\xBF{}", too_deep,
  };
  for (const auto& text : cases) {
    EXPECT_FALSE(migration_parse_json(text).has_value()) << text;
    const auto written = migration_legacy_text(text);
    ASSERT_FALSE(written.has_value()) << text;
    EXPECT_EQ(written.error(), "KAVRO_LEGACY_JSON_INVALID") << text;
  }
}

}  // namespace
}  // namespace kavro::private_storage
