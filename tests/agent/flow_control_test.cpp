// Flow controls: their exact text, the value form's key order, both read forms with their
// defaults, the refusals with their exact texts, and the nesting budget of a stored `equals`.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/flow_control.hpp"
#include "records/json_value.hpp"
#include "support/nested_json.hpp"

namespace kavro::agent {
namespace {

using nlohmann::json;

using kavro::testing::nested_json_arrays;

// Builds flow controls in memory or from JSON and checks that the text form, the value form and
// the struct agree with one another. A control goes out through the writer or the value conversion
// and comes back through the matching reader, where it must equal the one it started from.
// Malformed input must give a fixed message, which the text reader extends with a line and column
// and the value reader does not. The last test ties a control's depth to its place inside a
// journal. The literal below is the reference text for the fixture that follows it.
constexpr std::string_view kFullText =
    R"({"step":"b","condition":{"source":"a","pointer":"/ok","equals":true,"negate":false},)"
    R"("bindings":[{"field":"query","source":"a","pointer":"/name","prefix":"site:","suffix":" informe"}],)"
    R"("retry":{"max_attempts":2}})";

// Condition, binding and retry are all present, and prefix, suffix and attempts differ from what a
// missing key would give. A writer or reader that drops one of these therefore breaks an equality
// check in the tests that use this control.
FlowControl full_control() {
  return FlowControl{"b", Condition{"a", "/ok", json(true), false},
                     {Binding{"query", "a", "/name", "site:", " informe"}}, RetryPolicy{2}};
}

TEST(FlowControl, WritesEveryKeyInDeclaredOrder) {
  std::string text;
  // Text and struct are compared in both directions: the exact string pins key order and spacing,
  // and reading it back shows that nothing was lost on the way.
  ASSERT_TRUE(flow_controls_write_json(full_control(), text).has_value());
  EXPECT_EQ(text, kFullText);
  EXPECT_EQ(flow_control_read_json(text).value(), full_control());

  // The buffer is emptied before it is used again, so the next comparison sees the bare control
  // alone, whether the writer appends or overwrites.
  text.clear();
  ASSERT_TRUE(flow_controls_write_json(FlowControl{"b", {}, {}, {}}, text).has_value());
  EXPECT_EQ(text, R"({"step":"b","condition":null,"bindings":[],"retry":null})");
}

// Reading accepts more than writing produces: surrounding spaces, keys in another order, and a
// binding given as an array. The binding `["text","a","/q"]` comes back as an object with all five
// keys, its prefix and suffix written as empty strings.
TEST(FlowControl, ReadsBackIntoTheCanonicalText) {
  // Keys in any order come back in declared order; defaults are written out; `equals` is
  // compact with its members in key order.
  auto control = flow_control_read_json(
      R"( {"bindings":[["text","a","/q"]],"retry":null,"condition":{"equals":{"b":1,"a":[2.0,-3]},)"
      R"("source":"a","pointer":""},"step":"c"} )");
  ASSERT_TRUE(control.has_value()) << control.error();
  std::string text;
  ASSERT_TRUE(flow_controls_write_json(*control, text).has_value());
  EXPECT_EQ(text,
            R"({"step":"c","condition":{"source":"a","pointer":"","equals":{"a":[2.0,-3],"b":1},"negate":false},)"
            R"("bindings":[{"field":"text","source":"a","pointer":"/q","prefix":"","suffix":""}],"retry":null})");
  // nlohmann's comparison treats 2.0 and 2 as equal, so the number's kind is checked directly. A
  // reader that turned the float into an integer would change the stored text from `2.0` to `2`.
  EXPECT_TRUE(control->condition->equals->at("a").at(0).is_number_float());
}

// The value form is a nlohmann object, which keeps its keys sorted, so `bindings` comes before
// `step` here although the writer puts `step` first. Code that needs the declared order has to use
// the text writer, not a dump of the value.
TEST(FlowControl, ValueFormSortsKeysAtEveryLevel) {
  auto value = flow_control_to_json_value(full_control());
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(records::json_value_to_string(*value).value(),
            R"({"bindings":[{"field":"query","pointer":"/name","prefix":"site:","source":"a","suffix":" informe"}],)"
            R"("condition":{"equals":true,"negate":false,"pointer":"/ok","source":"a"},)"
            R"("retry":{"max_attempts":2},"step":"b"})");
  // The value is read once as an lvalue and then once as an rvalue. The order matters, because
  // after the move its contents can no longer be relied on.
  EXPECT_EQ(flow_control_from_json_value(*value).value(), full_control());
  EXPECT_EQ(flow_control_from_json_value(std::move(*value)).value(), full_control());
  // The parts have conversions of their own, and their output must match the same part nested in
  // the whole control above.
  EXPECT_EQ(records::json_value_to_string(condition_to_json_value(*full_control().condition).value()).value(),
            R"({"equals":true,"negate":false,"pointer":"/ok","source":"a"})");
  EXPECT_EQ(records::json_value_to_string(binding_to_json_value(full_control().bindings[0]).value()).value(),
            R"({"field":"query","pointer":"/name","prefix":"site:","source":"a","suffix":" informe"})");
  EXPECT_EQ(records::json_value_to_string(retry_policy_to_json_value(RetryPolicy{3}).value()).value(),
            R"({"max_attempts":3})");
  FlowControl bare{"b", {}, {}, {}};
  EXPECT_EQ(records::json_value_to_string(flow_control_to_json_value(bare).value()).value(),
            R"({"bindings":[],"condition":null,"retry":null,"step":"b"})");
}

TEST(FlowControl, ShortFormsTakeTheirDefaults) {
  const FlowControl bare{"b", {}, {}, {}};
  // Trailing array elements may be left out, and an object may omit a key or, for `condition` and
  // `retry`, give it as null. All four spellings must produce the same bare control from text and
  // from a parsed value.
  for (const std::string_view text : {R"(["b"])", R"(["b",null,[],null])", R"({"step":"b","bindings":[]})",
                                      R"({"step":"b","condition":null,"retry":null})"}) {
    auto control = flow_control_read_json(text);
    ASSERT_TRUE(control.has_value()) << text << ": " << control.error();
    EXPECT_EQ(*control, bare) << text;
    EXPECT_EQ(flow_control_from_json_value(json::parse(text)).value(), bare) << text;
  }
  // A binding needs its first three elements; prefix and suffix default to empty. With four
  // elements the last one given is the prefix, so `"<"` lands there and the suffix stays empty.
  EXPECT_EQ(binding_read_json(R"(["text","a","/q"])").value(), (Binding{"text", "a", "/q", "", ""}));
  EXPECT_EQ(binding_from_json_value(json::parse(R"(["text","a","/q","<"])")).value(),
            (Binding{"text", "a", "/q", "<", ""}));

  // A condition on the whole result of "a" that holds when it is JSON null.
  auto condition = condition_read_json(R"({"source":"a","pointer":"","equals":null})");
  ASSERT_TRUE(condition.has_value()) << condition.error();
  // A null `equals` is a real value to compare with, not an absent key. Leaving the key out is
  // refused with a missing-field error in the failure tests below.
  EXPECT_TRUE(condition->equals.is_null());
  EXPECT_FALSE(condition->negate);
  EXPECT_EQ(condition_read_json(R"(["a","",null])").value(), *condition);
  EXPECT_EQ(condition_from_json_value(json::parse(R"(["a","",[1],true])")).value(),
            (Condition{"a", "", json::array({1}), true}));
}

// The reader enforces the range of the integer type and nothing narrower: 0 and 255 are both read
// as given, so code that uses the number cannot assume it is at least 1.
TEST(FlowControl, MaxAttemptsTakesAnyUnsignedByte) {
  for (const int attempts : {0, 1, 2, 3, 4, 255}) {
    const std::string text = R"({"max_attempts":)" + std::to_string(attempts) + "}";
    EXPECT_EQ(retry_policy_read_json(text).value().max_attempts, attempts);
    EXPECT_EQ(retry_policy_from_json_value(json::parse(text)).value().max_attempts, attempts);
  }
  // The number must be written as an integer. `2e0` equals 2 but is refused as floating point, and
  // the message shows it as `2.0`, the parsed number rather than the original spelling.
  const struct {
    std::string_view text;
    std::string_view error;
  } refused[] = {
      {"256", "invalid value: integer `256`, expected u8"},
      {"-1", "invalid value: integer `-1`, expected u8"},
      {"2.0", "invalid type: floating point `2.0`, expected u8"},
      {"2e0", "invalid type: floating point `2.0`, expected u8"},
      {R"("2")", "invalid type: string \"2\", expected u8"},
      {"null", "invalid type: null, expected u8"},
      {"true", "invalid type: boolean `true`, expected u8"},
  };
  for (const auto& c : refused) {
    const std::string text = R"({"max_attempts":)" + std::string(c.text) + "}";
    auto from_text = retry_policy_read_json(text);
    ASSERT_FALSE(from_text.has_value()) << text;
    // The column depends on the length of the offending value, so from text just the message and
    // the start of the place are compared. The value reader's message has no place and must match
    // in full.
    EXPECT_TRUE(from_text.error().starts_with(std::string(c.error) + " at line 1 column ")) << from_text.error();
    EXPECT_EQ(retry_policy_from_json_value(json::parse(text)).error(), c.error) << text;
  }
}

TEST(FlowControl, ReadFailuresFromText) {
  // The column marks where reading stopped. In `{"step":"b","note":1}` it is 18, the closing quote
  // of the unknown key, so the key is refused before its value is read. A missing field is noticed
  // at the closing brace of the object that lacks it.
  const struct {
    std::string_view text;
    std::string_view error;
  } cases[] = {
      {R"({"step":"b","note":1})",
       "unknown field `note`, expected one of `step`, `condition`, `bindings`, `retry` at line 1 column 18"},
      {R"({"step":"b","step":"c"})", "duplicate field `step` at line 1 column 18"},
      {R"({"condition":null})", "missing field `step` at line 1 column 18"},
      {R"({"step":"b","bindings":null})", "invalid type: null, expected a sequence at line 1 column 27"},
      {R"({"step":"b","retry":2})", "invalid type: integer `2`, expected struct RetryPolicy at line 1 column 21"},
      {R"({"step":"b","condition":"x"})",
       "invalid type: string \"x\", expected struct Condition at line 1 column 27"},
      {R"({"step":7})", "invalid type: integer `7`, expected a string at line 1 column 9"},
      {"[]", "invalid length 0, expected struct FlowControl with 4 elements at line 1 column 2"},
      {R"(["b",null,[],null,1])", "trailing characters at line 1 column 19"},
      {"5", "invalid type: integer `5`, expected struct FlowControl at line 1 column 1"},
      {R"({"step":"b","condition":{"source":"a","pointer":""}})",
       "missing field `equals` at line 1 column 51"},
      {R"({"step":"b","condition":{"source":"a","pointer":"","equals":1,"Negate":true}})",
       "unknown field `Negate`, expected one of `source`, `pointer`, `equals`, `negate` at line 1 column 70"},
      {R"({"step":"b","bindings":[{"field":"text","source":"a"}]})",
       "missing field `pointer` at line 1 column 53"},
      {R"({"step":"b","bindings":[["text","a"]]})",
       "invalid length 2, expected struct Binding with 5 elements at line 1 column 36"},
      {R"({"step":"b","bindings":[{"field":"text","source":"a","pointer":"","extra":""}]})",
       "unknown field `extra`, expected one of `field`, `source`, `pointer`, `prefix`, `suffix` at line 1 column 73"},
      {R"({"step":"b","retry":{}})", "missing field `max_attempts` at line 1 column 22"},
      {R"({"step":"b","retry":[]})", "invalid length 0, expected struct RetryPolicy with 1 element at line 1 column 22"},
      {R"({"step":"b","retry":{"max_attempts":2,"max":3}})",
       "unknown field `max`, expected `max_attempts` at line 1 column 43"},
  };
  for (const auto& c : cases) {
    // Each text is a complete control, so an error deep inside a condition, binding or retry
    // policy has to come out through the outer reader unchanged, with its column counted from the
    // start of the whole text.
    auto control = flow_control_read_json(c.text);
    ASSERT_FALSE(control.has_value()) << c.text;
    EXPECT_EQ(control.error(), c.error) << c.text;
  }
}

TEST(FlowControl, ReadFailuresFromAValue) {
  // There is no duplicate-key case here, because a parsed nlohmann object holds a key once.
  // Surplus elements also read differently: the value reader knows the array's size and reports
  // length 5, where the text reader calls the fifth element trailing characters.
  const struct {
    json value;
    std::string_view error;
  } cases[] = {
      {json::parse(R"({"note":1,"step":"b"})"),
       "unknown field `note`, expected one of `step`, `condition`, `bindings`, `retry`"},
      {json::parse(R"({"bindings":null,"step":"b"})"), "invalid type: null, expected a sequence"},
      {json::parse(R"({"retry":2,"step":"b"})"), "invalid type: integer `2`, expected struct RetryPolicy"},
      {json::parse(R"({"condition":{"pointer":"","source":"a"},"step":"b"})"), "missing field `equals`"},
      {json::parse("[]"), "invalid length 0, expected struct FlowControl with 4 elements"},
      {json::parse(R"(["b",null,[],null,1])"), "invalid length 5, expected fewer elements in array"},
      {json::parse(R"({"bindings":[["text","a"]],"step":"b"})"),
       "invalid length 2, expected struct Binding with 5 elements"},
      {json::parse(R"({"bindings":[["text","a","/","","",""]],"step":"b"})"),
       "invalid length 6, expected fewer elements in array"},
      {json("b"), "invalid type: string \"b\", expected struct FlowControl"},
      {json(nullptr), "invalid type: null, expected struct FlowControl"},
  };
  for (const auto& c : cases) EXPECT_EQ(flow_control_from_json_value(c.value).error(), c.error) << c.value.dump();
}

TEST(FlowControl, AnEqualsTooDeepForTheJournalIsRefusedOnItsWayIn) {
  // In the journal an `equals` stands inside six levels (journal, missions, mission, controls,
  // control, condition), so it may hold 121 of the reader's 127.
  json control = json::parse(R"({"step":"b","condition":{"source":"a","pointer":""}})");
  // 121 levels plus the six around them make exactly 127, the deepest nesting that is still
  // accepted.
  control["condition"]["equals"] = nested_json_arrays(121);
  auto fits = flow_control_from_json_value(control);
  ASSERT_TRUE(fits.has_value()) << fits.error();
  std::string text;
  EXPECT_TRUE(flow_controls_write_json(*fits, text, journal_levels::kControl).has_value());

  // One more level makes 122 + 6 = 128. Both the control reader and the condition reader count the
  // journal's levels by default, so the value is refused on intake and not first at a later save.
  control["condition"]["equals"] = nested_json_arrays(122);
  EXPECT_EQ(flow_control_from_json_value(control).error(), "recursion limit exceeded");
  EXPECT_EQ(condition_from_json_value(control["condition"]).error(), "recursion limit exceeded");
  // On its own such a control still reads and writes; inside a mission it cannot be written.
  auto alone = flow_control_from_json_value(control, records::Nesting{});
  ASSERT_TRUE(alone.has_value()) << alone.error();
  // The buffer starts with a character of its own to show that a refused write leaves earlier
  // content as it was, with no half-written control after it.
  text = "[";
  EXPECT_EQ(flow_controls_write_json(*alone, text, journal_levels::kControl).error(), "recursion limit exceeded");
  EXPECT_EQ(text, "[");
}

}  // namespace
}  // namespace kavro::agent
