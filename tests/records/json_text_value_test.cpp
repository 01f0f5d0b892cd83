#include "records/json_text_value.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <string>
#include <thread>
#include <vector>

#include "records/conversation.hpp"
#include "records/json_reader.hpp"
#include "records/json_text_members.hpp"
#include "records/json_value.hpp"
#include "records/json_writer.hpp"

namespace kavro::records {
namespace {

using nlohmann::json;

std::string nested(int depth, std::string_view inner = "1") {
  return std::string(static_cast<std::size_t>(depth), '[') + std::string(inner) +
         std::string(static_cast<std::size_t>(depth), ']');
}

// The reader tells canonical texts (the writer's own bytes) from every other form of the same
// value, and counts their nesting.
TEST(JsonTextValue, TheReaderTellsTheWritersOwnTextFromAnyOther) {
  struct Case {
    std::string text;
    bool canonical;
    int depth;
  };
  const Case cases[] = {
      {R"({"a":1,"ab":[2,-3,4.5],"b":{"c":null}})", true, 2},
      {R"("a\"b\\c\n\t\r\b\f\u0001\u001f análisis 😀")", true, 0},
      {"[1e300,1.5e-7,-0.0,0.1,100000.0,5e-324,18446744073709551615,-9223372036854775808]", true, 1},
      {nested(127), true, 127},
      {R"({"a" :1})", false, 1},
      {R"({"a":1, "b":2})", false, 1},
      {"[1 ]", false, 1},
      {R"({"b":1,"a":2})", false, 1},
      {R"({"a":1,"a":2})", false, 1},
      {R"({"ab":1,"a":2})", false, 1},
      {R"({"\u0061":1})", false, 1},
      {R"("\/")", false, 0},
      {R"("\u0041")", false, 0},
      {R"("\u001F")", false, 0},
      {R"("\u000a")", false, 0},
      {R"("\ud83d\ude00")", false, 0},
      {"-0", false, 0},
      {"1E5", false, 0},
      {"1e5", false, 0},
      {"2.50", false, 0},
      {"1e-400", false, 0},
      {"18446744073709551616", false, 0},
  };
  for (const auto& c : cases) {
    JsonReader reader(c.text);
    bool canonical = true;
    int depth = -1;
    ASSERT_TRUE(reader.scan_value(canonical, depth) && reader.finish()) << c.text << ": " << reader.error_text();
    EXPECT_EQ(canonical, c.canonical) << c.text;
    EXPECT_EQ(depth, c.depth) << c.text;
    // What the writer gives the value's tree is canonical by the same rule.
    std::string written;
    ASSERT_TRUE(write_json_value(json_value_from_text(c.text).value(), written));
    EXPECT_EQ(written == c.text, c.canonical) << c.text << " written " << written;
  }
}

// A scan fails where and as the tree reader fails, so a store refuses the same texts.
TEST(JsonTextValue, TheReaderFailsAsTheTreeReaderDoes) {
  const std::string cases[] = {"{\"a\":tru}", "{\"a\":1,}", "[1 2]", "\"\\ud800\"", "{\"a\":01}", "\"\xff\"",
                               "{\"a\" 1}", "[1,", nested(128), "{\"a\":\"\x01\"}", "1.e5"};
  for (const auto& text : cases) {
    JsonReader reader(text);
    bool canonical = true;
    int depth = 0;
    const bool read = reader.scan_value(canonical, depth) && reader.finish();
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(reader.error_text(), json_value_from_text(text).error()) << text;
  }
}

// The tree built on the first look, a change through mutable_value and a write at a depth agree
// with a value held as its tree.
TEST(JsonTextValue, ItReadsChangesAndWritesAsTheTreeWould) {
  const std::string text = R"({"content":"hola","status":"SENDING","usage":{"n":[1,2.5]}})";
  JsonTextValue stored = JsonTextValue::from_canonical_text(text, 2);
  const json tree = json_value_from_text(text).value();
  EXPECT_TRUE(json_value_equal(stored.get(), tree));
  EXPECT_EQ(stored, JsonTextValue(tree));
  EXPECT_EQ(stored.text(), text);

  JsonTextValue copy = stored;
  copy.mutable_value()["status"] = "COMPLETED";
  EXPECT_FALSE(copy.text().has_value());
  EXPECT_NE(copy, stored);
  std::string out;
  JsonWriter writer(out);
  ASSERT_TRUE(copy.write(writer));
  EXPECT_EQ(out, R"({"content":"hola","status":"COMPLETED","usage":{"n":[1,2.5]}})");
  EXPECT_EQ(stored.text(), text);  // the copy's change stays its own

  const json taken = copy.take();
  EXPECT_TRUE(copy.is_null());
  EXPECT_EQ(copy.text(), "null");
  EXPECT_EQ(taken.at("status"), "COMPLETED");

  // Near the budget, a text and a tree succeed and fail at the same depths.
  const std::string deep = nested(3);
  const json deep_tree = json_value_from_text(deep).value();
  for (const int enclosing : {123, 124, 125}) {
    std::string from_text;
    std::string from_tree;
    JsonWriter text_writer(from_text, enclosing);
    JsonWriter tree_writer(from_tree, enclosing);
    const bool text_written = JsonTextValue::from_canonical_text(deep, 3).write(text_writer);
    EXPECT_EQ(text_written, enclosing < 125) << enclosing;
    EXPECT_EQ(text_written, tree_writer.value(deep_tree)) << enclosing;
    EXPECT_EQ(text_writer.error(), tree_writer.error()) << enclosing;
  }
}

// Readers on several threads share the one tree built on the first look.
TEST(JsonTextValue, ConcurrentReadersShareOneTree) {
  const JsonTextValue stored = JsonTextValue::from_canonical_text(R"({"a":[1,2,3],"b":"x"})", 2);
  std::vector<const json*> seen(8);
  std::vector<std::thread> readers;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    readers.emplace_back([&stored, &seen, i] { seen[i] = &stored.get(); });
  }
  for (auto& reader : readers) reader.join();
  for (const json* tree : seen) EXPECT_EQ(tree, seen[0]);
  EXPECT_EQ(seen[0]->at("b"), "x");
}

// Members read from the text are those of the tree: the later of two equal keys, escapes
// decoded, and nothing for what is not an object or not a string.
TEST(JsonTextValue, MembersReadFromTheTextAreThoseOfTheTree) {
  struct Case {
    std::string text;
    const char* role;     // nullptr: no text
    const char* content;  // nullptr: no text
  };
  const Case cases[] = {
      {R"({"content":"hola","role":"user"})", "user", "hola"},
      {R"({"content":"a\"b\n\u00e9","role":"assistant","x":{"role":"no"}})", "assistant", "a\"b\né"},
      {R"({ "role" : "user", "content" : 5 })", "user", nullptr},
      {R"({"role":"a","role":"b"})", "b", nullptr},
      {R"(["role","user"])", nullptr, nullptr},
      {R"("role")", nullptr, nullptr},
  };
  static constexpr std::string_view kKeys[] = {"role", "content"};
  for (const auto& c : cases) {
    std::string_view values[2];
    object_member_texts(c.text, kKeys, values);
    std::string role_buffer;
    std::string content_buffer;
    const auto role = string_of_text(values[0], role_buffer);
    const auto content = string_of_text(values[1], content_buffer);
    EXPECT_EQ(role.has_value(), c.role != nullptr) << c.text;
    EXPECT_EQ(content.has_value(), c.content != nullptr) << c.text;
    if (role && c.role) {
      EXPECT_EQ(*role, c.role) << c.text;
    }
    if (content && c.content) {
      EXPECT_EQ(*content, c.content) << c.text;
    }
    // The tree agrees.
    const json tree = json_value_from_text(c.text).value();
    const bool tree_role = tree.is_object() && tree.contains("role") && tree.at("role").is_string();
    EXPECT_EQ(tree_role, role.has_value()) << c.text;
  }
}

// On a canonical text the reader that skips what it is not asked for, and stops once every asked
// key is found or passed, takes exactly what the reader of every member takes: members after long
// nested values, after strings whose escaped quotes and brackets look like members, beside keys
// close to those asked or holding escapes, asked in any order, and missing.
TEST(JsonTextValue, CanonicalMembersAreThoseOfTheWholeReading) {
  const json deep = json::parse(R"([{"role":"user","content":"}],\"role\":\"x\"{["},[[[]]],{},-1.5e-7,"\\"])");
  const json objects[] = {
      {{"content", "hola"}, {"role", "user"}},
      {{"aa", deep}, {"artifact_content", "tras anidado"}, {"content", 3}, {"role", "assistant"}},
      {{"content", "comillas \"role\":\"no\" y barra \\"}, {"role", "user"}, {"zz", deep}},
      {{"content", "\\\"\\"}, {"rol", 1}, {"role", nullptr}, {"roles", false}},
      {{"r\"ole", "x"}, {"ro\nle", "y"}, {"role", "z"}, {"ñ", deep}},
      {{"artifact_contents", "casi"}, {"content", json::object()}, {"usage", {{"totalTokenCount", 7}}}},
      {{"a", true}, {"b", -0.0}, {"c", 18446744073709551615ULL}, {"d", -9}, {"e", json::array()}},
      json::object(),
      json::array({{{"role", "user"}}}),
      "role",
      nullptr,
  };
  const std::vector<std::vector<std::string_view>> key_sets = {
      {"role", "artifact_content", "content"}, {"content", "role"}, {"role"}, {"zz", "aa"},
      {"usage", "totalTokenCount"},           {"ñ", "rol"},        {"e", "a", "c"}, {"missing"},
  };
  for (const json& object : objects) {
    const JsonTextValue value(object);
    ASSERT_TRUE(value.text().has_value()) << object.dump();
    const std::string_view text = *value.text();
    for (const auto& keys : key_sets) {
      std::vector<std::string_view> whole(keys.size(), "unset");
      std::vector<std::string_view> skipped(keys.size(), "unset");
      const bool read = object_member_texts(text, keys, whole);
      EXPECT_EQ(canonical_object_member_texts(text, keys, skipped), read) << text;
      EXPECT_EQ(skipped, whole) << text << " asked " << keys.front();
    }
  }
  // The reader sees the member past the nested value, and nothing inside it.
  const JsonTextValue message(objects[1]);
  static constexpr std::string_view kKeys[] = {"role", "content", "user"};
  std::string_view values[3];
  ASSERT_TRUE(canonical_object_member_texts(*message.text(), kKeys, values));
  EXPECT_EQ(values[0], R"("assistant")");
  EXPECT_EQ(values[1], "3");
  EXPECT_EQ(values[2], "");
}

// A held value's members come from its text without building its tree; one changed in place (its
// text stale) is written afresh, with what changed.
TEST(JsonTextValue, HeldMembersAreReadWithoutATree) {
  const JsonTextValue built(json{{"content", "Hola"}, {"role", "user"}, {"time", 5}});
  const JsonTextValue stored(built);  // a copy holds the text alone, as a store read from its file
  JsonTextValue changed(built);
  changed.mutable_value()["content"] = "Adiós";
  struct Case {
    const char* name;
    const JsonTextValue& value;
    bool read;
    std::string_view content;
    std::string_view time;
  };
  const JsonTextValue null_value;
  const JsonTextValue array(json::array({1, 2}));
  const Case cases[] = {{"stored", stored, true, R"("Hola")", "5"},
                        {"changed in place", changed, true, R"("Adiós")", "5"},
                        {"null", null_value, false, "", ""},
                        {"not an object", array, false, "", ""}};
  constexpr std::array<std::string_view, 2> kKeys{"content", "time"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<std::string_view, 2> values{"x", "y"};
    std::string rewritten;
    EXPECT_EQ(held_object_member_texts(c.value, kKeys, values, rewritten), c.read);
    EXPECT_EQ(values[0], c.content);
    EXPECT_EQ(values[1], c.time);
  }
  EXPECT_FALSE(stored.tree_built());
}

}  // namespace
}  // namespace kavro::records
