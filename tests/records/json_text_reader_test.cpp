// Texts from outside the program read into values: what reads keeps nlohmann's reading exactly,
// and a text nested past the readers' budget is refused at the bracket that opens the 128th
// level, wherever it stands, before anything walks the value.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "records/json_text_reader.hpp"

namespace kavro::records {
namespace {

using nlohmann::json;

std::string arrays(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

std::string objects(int levels) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += R"({"a":)";
  return text + "1" + std::string(levels, '}');
}

TEST(JsonTextReader, ReadsAsNlohmannReadsUpToTheBudget) {
  const struct {
    std::string text;
    std::string value;  // the value's compact text
  } cases[] = {
      {R"({"b":1,"a":[true,null,"x"]})", R"({"a":[true,null,"x"],"b":1})"},
      {"\xEF\xBB\xBF[1]", "[1]"},  // a leading byte-order mark is skipped
      {"-0", "0"},                 // an integer, as nlohmann reads it
      {R"({"a":1,"a":2})", R"({"a":2})"},
      {" \n\t[1.5, -2, 18446744073709551615]\r\n", "[1.5,-2,18446744073709551615]"},
      {arrays(127), arrays(127)},
      {"[\"" + std::string(500, '[') + "\"]", "[\"" + std::string(500, '[') + "\"]"},
      {R"(["\")" + std::string(200, '{') + "\"]", R"(["\")" + std::string(200, '{') + "\"]"},
  };
  for (const auto& c : cases) {
    const auto read = read_json_text(c.text);
    ASSERT_TRUE(read.has_value()) << c.text.substr(0, 60) << ": " << read.error();
    EXPECT_EQ(read->dump(), c.value);
    EXPECT_EQ(read_json_text_or_discarded(c.text).dump(), c.value);
  }
}

TEST(JsonTextReader, RefusesTheLevelPastTheBudgetWithItsPlace) {
  const struct {
    std::string text;
    const char* failure;
  } cases[] = {
      {arrays(128), "recursion limit exceeded at line 1 column 128"},
      {arrays(100'000), "recursion limit exceeded at line 1 column 128"},
      {objects(100'000), "recursion limit exceeded at line 1 column 636"},
      {"\xEF\xBB\xBF" + arrays(100'000), "recursion limit exceeded at line 1 column 131"},
      {"[\n [\n" + arrays(126), "recursion limit exceeded at line 3 column 126"},
      // A string that ends in an escaped backslash ends there: the brackets after it count.
      {R"(["\\",)" + arrays(127) + "]", "recursion limit exceeded at line 1 column 133"},
      // Not even readable to its end: refused for its nesting first.
      {std::string(200, '['), "recursion limit exceeded at line 1 column 128"},
  };
  for (const auto& c : cases) {
    const auto read = read_json_text(c.text);
    ASSERT_FALSE(read.has_value()) << c.text.substr(0, 60);
    EXPECT_EQ(read.error(), c.failure);
    const auto coded = read_json_text_with_code(c.text);
    ASSERT_FALSE(coded.has_value());
    EXPECT_EQ(coded.error().code, JsonTextFailure::TooDeep);
    EXPECT_EQ(coded.error().text, c.failure);
    EXPECT_TRUE(read_json_text_or_discarded(c.text).is_discarded());
  }
}

TEST(JsonTextReader, OtherFailuresKeepNlohmannsText) {
  for (const std::string text : {"", "{", "[1,]", "\"\xFF\"", "[1] 2", "1e400"}) {
    const auto read = read_json_text(text);
    ASSERT_FALSE(read.has_value()) << text;
    EXPECT_TRUE(read.error().starts_with("[json.exception.")) << read.error();
    const auto coded = read_json_text_with_code(text);
    ASSERT_FALSE(coded.has_value());
    EXPECT_EQ(coded.error().code, JsonTextFailure::Unreadable);
    EXPECT_EQ(coded.error().text, read.error());
    EXPECT_TRUE(read_json_text_or_discarded(text).is_discarded()) << text;
  }
}

}  // namespace
}  // namespace kavro::records
