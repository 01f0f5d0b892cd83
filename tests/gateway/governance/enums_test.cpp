// The gateway's enumerations: their texts by ordinal, round trips, and the two accepted JSON
// forms with the exact refusals of everything else.
#include "gateway/governance/enums.hpp"

#include <gtest/gtest.h>

#include <string>

#include "records/record_table.hpp"

namespace kavro::gateway {
namespace {

// Checks the enumerations from three sides: the text that stands at an ordinal, the lookup from
// text back to the value, and the JSON readers built on the same names. A value goes from ordinal
// to name to JSON text and back, and must arrive unchanged. JSON is read by two routes, from raw
// text and from an already parsed value. They accept the same string and single-key object forms
// but word some refusals differently, and only the text route reports a line and column.
TEST(GatewayEnums, TextsStandAtTheirOrdinals) {
  // The ordinal indexes tables of the program (the adapters are chosen by it).
  EXPECT_EQ(provider_name(Provider{0}), "qwen");
  EXPECT_EQ(provider_name(Provider{4}), "ollama");
  EXPECT_EQ(provider_name(Provider{6}), "anthropic");
  EXPECT_EQ(task_name(Task{13}), "HIGH_RISK");
  EXPECT_EQ(task_display_name(Task::HIGH_RISK), "HighRisk");
  EXPECT_EQ(gate_name(Gate{9}), "PRICE");
  EXPECT_EQ(gate_name(Gate{13}), "CONSENT");
  EXPECT_EQ(reason_code_name(Code{10}), "PRICING_SNAPSHOT_EXPIRED");
  EXPECT_EQ(reason_code_name(Code{20}), "INFERENCE_NOT_AUTHORIZED");
  EXPECT_EQ(check_status_name(Status{3}), "NOT_APPLICABLE");
  EXPECT_EQ(privacy_name(Privacy{2}), "RESTRICTED");
  // The size check guards the end of the table: 21 variants make 20 the last ordinal, the one
  // checked above as INFERENCE_NOT_AUTHORIZED. A code appended later changes the size even if the
  // earlier ordinals stay put.
  EXPECT_EQ(enum_info(std::type_identity<Code>{}).variants.size(), 21u);
  EXPECT_EQ(enum_info(std::type_identity<Gate>{}).variants.size(), kGateCount);
}

TEST(GatewayEnums, EveryProviderAndTaskRoundTripsThroughItsTextAndJson) {
  // Walking the ordinals up to the count covers a newly added provider without a change here,
  // provided the count grows with the enumeration.
  for (std::size_t i = 0; i < kProviderCount; ++i) {
    const auto provider = static_cast<Provider>(i);
    EXPECT_EQ(provider_from_name(provider_name(provider)).value(), provider);
    std::string text;
    provider_write_json(provider, text);
    EXPECT_EQ(text, "\"" + std::string(provider_name(provider)) + "\"");
    EXPECT_EQ(records::read_json_text_as<Provider>(text).value(), provider);
  }
  for (std::size_t i = 0; i < kTaskCount; ++i) {
    const auto task = static_cast<Task>(i);
    EXPECT_EQ(task_from_name(task_name(task)).value(), task);
    std::string text;
    ASSERT_TRUE(records::write_json_as(task, text).has_value());
    EXPECT_EQ(records::read_json_text_as<Task>(text).value(), task);
    // The display text is for prose only: it differs from the JSON text and is never read.
    EXPECT_NE(task_display_name(task), task_name(task));
    // The display form must also fail the lookup: HighRisk is not accepted where HIGH_RISK is
    // expected.
    EXPECT_FALSE(task_from_name(task_display_name(task)).has_value());
  }
}

TEST(GatewayEnums, NamesMatchWholeAndCaseSensitive) {
  // The refusal repeats the rejected text and lists the accepted names in ordinal order, so adding
  // or reordering a variant changes these strings too.
  EXPECT_EQ(provider_from_name("Qwen").error(),
            "unknown variant `Qwen`, expected one of `qwen`, `gemini`, `groq`, `deepseek`, `ollama`, `openai`, "
            "`anthropic`");
  EXPECT_EQ(task_from_name("high_risk").error(),
            "unknown variant `high_risk`, expected one of `CONVERSATION`, `WRITING`, `SUMMARY`, `TRANSLATION`, "
            "`EXTRACTION`, `DOCUMENT`, `REASONING`, `CODE`, `DEBUGGING`, `RESEARCH`, `PLANNING`, `MULTIMODAL`, "
            "`TOOLS`, `HIGH_RISK`");
  EXPECT_EQ(task_from_name("HIGH_RISK").value(), Task::HIGH_RISK);
  EXPECT_EQ(privacy_from_name("private").error(),
            "unknown variant `private`, expected one of `PUBLIC`, `PRIVATE`, `RESTRICTED`");
  // Surrounding blanks are not trimmed before matching, and the empty string is refused like any
  // other unknown name.
  EXPECT_FALSE(provider_from_name(" qwen").has_value());
  EXPECT_FALSE(provider_from_name("qwen ").has_value());
  EXPECT_FALSE(provider_from_name("").has_value());
}

TEST(GatewayEnums, JsonFormsAcceptedAndRefused) {
  // The column is that of the last byte consumed or of the offending byte. For "Qwen" it is 6, the
  // closing quote. For {"ollama":1} it is 11, the digit. With two keys it is 14, the end of the
  // first null, because a closing brace had to follow there.
  const struct {
    std::string_view json;
    std::string_view outcome;  // the provider read, or the refusal
  } cases[] = {
      {R"("qwen")", "qwen"},
      {R"("\u0071wen")", "qwen"},  // escapes are decoded before matching
      {R"({"ollama":null})", "ollama"},
      {R"( { "groq" : null } )", "groq"},
      {R"("Qwen")",
       "unknown variant `Qwen`, expected one of `qwen`, `gemini`, `groq`, `deepseek`, `ollama`, `openai`, "
       "`anthropic` at line 1 column 6"},
      {R"({"ollama":1})", "invalid type: integer `1`, expected unit at line 1 column 11"},
      {R"({})", "expected value at line 1 column 2"},
      {R"({"ollama":null,"groq":null})", "expected value at line 1 column 14"},
      {R"(4)", "expected value at line 1 column 1"},
      {R"(null)", "expected value at line 1 column 1"},
      {R"(["qwen"])", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    const auto read = records::read_json_text_as<Provider>(c.json);
    // One outcome column serves both results. If a row meant to be refused were read, its provider
    // name would be compared with the refusal text and the test would fail.
    if (read) {
      EXPECT_EQ(provider_name(*read), c.outcome) << c.json;
    } else {
      EXPECT_EQ(read.error(), c.outcome) << c.json;
    }
  }
}

TEST(GatewayEnums, ParsedValueFormsAcceptedAndRefused) {
  using nlohmann::json;
  EXPECT_EQ(records::read_json_value_as<Privacy>(json("PUBLIC")).value(), Privacy::PUBLIC);
  EXPECT_EQ(records::read_json_value_as<Privacy>(json::parse(R"({"RESTRICTED":null})")).value(), Privacy::RESTRICTED);
  // With a parsed value the number of keys is known at once, so an empty object and one with two
  // keys get the same message, where the text reader reports a missing value at the place it
  // stopped.
  const struct {
    std::string_view json;
    std::string_view refusal;
  } refused[] = {
      {R"("Public")", "unknown variant `Public`, expected one of `PUBLIC`, `PRIVATE`, `RESTRICTED`"},
      {R"({"PUBLIC":false})", "invalid type: boolean `false`, expected unit"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"({"PUBLIC":null,"PRIVATE":null})", "invalid value: map, expected map with a single key"},
      {R"(null)", "invalid type: null, expected string or map"},
      {R"(2)", "invalid type: integer `2`, expected string or map"},
      {R"(true)", "invalid type: boolean `true`, expected string or map"},
  };
  for (const auto& c : refused) {
    const auto read = records::read_json_value_as<Privacy>(json::parse(c.json));
    // Stops the test on an unexpected success, since error() may only be used when the read has
    // failed.
    ASSERT_FALSE(read.has_value()) << c.json;
    EXPECT_EQ(read.error(), c.refusal) << c.json;
  }
}

}  // namespace
}  // namespace kavro::gateway
