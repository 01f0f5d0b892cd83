/*
 * Pins the edge cases of small pure helpers: which test filters are accepted, how a JSON list is
 * searched and how values become text.
 */
#include "flow_control/runtime_helpers.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kavro::flow_control {
namespace {

using nlohmann::json;

TEST(RuntimeHelpers, IsolatedTestFilter) {
  // Matching is case-sensitive and limited to plain letters, digits and underscores.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"test", true},      {"test_parse_1", true}, {"tes", false},      {"Test_x", false},
      {"test-x", false},   {"testñ", false},       {"xtest", false},    {"testABC9", true},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(isolated_test_filter_valid(text), valid) << text;
}

TEST(RuntimeHelpers, FindByIdAndListText) {
  std::vector<json> values = {json(1), json{{"id", 2}}, json{{"id", "b"}, {"n", 1}}, json{{"id", "b"}, {"n", 2}}};
  // The bare number is skipped, and of two entries with id "b" the first wins.
  EXPECT_EQ(json_find_by_id(values, "b")->at("n"), 1);
  // A numeric id 2 does not match the text "2".
  EXPECT_FALSE(json_find_by_id(values, "2").has_value());
  EXPECT_EQ(json_values_to_text({json{{"b", 1}, {"a", 2}}, json(nullptr)}), R"([{"a":2,"b":1},null])");
  // A lone 0xFF byte is not valid UTF-8, so the result is empty text instead of an exception.
  EXPECT_EQ(json_values_to_text({json("\xff")}), "");
  EXPECT_EQ(json_error_location_text(3, 14), "JSON inválido en línea 3 columna 14");
}

}  // namespace
}  // namespace kavro::flow_control
