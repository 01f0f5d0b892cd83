// Members of free JSON records: a missing member and one that holds null read alike through
// `member` and apart through `find_member`; a value that is no object has no members.
#include "records/json_members.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kavro::records {
namespace {

using nlohmann::json;

TEST(JsonMembers, MissingNullAndNonObjectValues) {
  const json record = {{"text", "hola"}, {"empty", nullptr}, {"count", 3}};
  EXPECT_EQ(member(record, "text"), "hola");
  EXPECT_TRUE(member(record, "missing").is_null());
  EXPECT_TRUE(member(json::array({1}), "text").is_null());

  ASSERT_NE(find_member(record, "empty"), nullptr);
  EXPECT_TRUE(find_member(record, "empty")->is_null());
  EXPECT_EQ(find_member(record, "missing"), nullptr);
  EXPECT_EQ(find_member(json("text"), "text"), nullptr);

  EXPECT_EQ(text_of(member(record, "text")), "hola");
  EXPECT_EQ(text_of(member(record, "count")), std::nullopt);
  EXPECT_EQ(text_or_empty(member(record, "count")), "");
  EXPECT_TRUE(text_is(member(record, "text"), "hola"));
  EXPECT_FALSE(text_is(member(record, "text"), "Hola"));
}

}  // namespace
}  // namespace kavro::records
