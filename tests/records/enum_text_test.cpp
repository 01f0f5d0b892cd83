// A status held as an enumeration with its stored text: read and written exactly as a text
// field, texts outside the variants kept as read, and variants never turned into numbers.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "records/enum_text.hpp"
#include "records/operation_status.hpp"
#include "records/record_table.hpp"
#include "records/step_status.hpp"

namespace kavro::records {
namespace {

// Holds a status kept as an enumeration to the behaviour of a plain text field. The same JSON
// texts are read into two records that differ only in the type of `status`, and the values,
// written bytes and error texts must agree. Accepted texts go through both readers and three
// writers; refused ones only have their errors compared. The remaining tests compare statuses
// directly, without a record, and carry an operation's status over to a stage's.
struct WithStatus {
  std::string id;
  OperationStatusText status;

  bool operator==(const WithStatus&) const = default;
};
// The std::type_identity tag selects the table by type, so no record has to be built to ask for
// it. The table is a local static, made on the first call, and the returned reference stays good
// afterwards.
const RecordTable& record_table(std::type_identity<WithStatus>) {
  static const RecordTable table("Held", refuse_undeclared, {
      required<&WithStatus::id>("id"),
      required<&WithStatus::status>("status"),
  });
  return table;
}

// The same record with a plain text in place of the status: the reference for failures.
struct WithText {
  std::string id;
  std::string status;
};
const RecordTable& record_table(std::type_identity<WithText>) {
  // Name, field names, order and refuse_undeclared repeat those of the other table, so a
  // difference in an error text can come only from the type of `status`.
  static const RecordTable table("Held", refuse_undeclared, {
      required<&WithText::id>("id"),
      required<&WithText::status>("status"),
  });
  return table;
}

// By default nlohmann/json accepts an enumeration and stores its underlying integer. Checking at
// compile time means such a conversion cannot come back unnoticed.
static_assert(!std::is_constructible_v<nlohmann::json, OperationStatus>,
              "a variant must not reach JSON as its number");
static_assert(!std::is_constructible_v<nlohmann::json, OperationStatusText>);

TEST(EnumText, EveryStoredTextIsReadAndWrittenBackUnchanged) {
  const struct {
    const char* text;  // the stored JSON text
    // Empty where the text names no variant. The read still succeeds then: "RUNNING" gives no
    // known status, yet its text is kept and written back.
    std::optional<OperationStatus> known;
  } cases[] = {
      {R"({"id":"a","status":"COMPLETED"})", OperationStatus::COMPLETED},
      {R"({"id":"a","status":"BLOCKED"})", OperationStatus::BLOCKED},
      {R"({"id":"a","status":"completed"})", std::nullopt},  // names are case-sensitive
      {R"({"id":"a","status":"RUNNING"})", std::nullopt},    // a mission's status, not an operation's
      {R"({"id":"a","status":""})", std::nullopt},
      {R"({"id":"a","status":"ÉTAT \"x\""})", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto from_text = from_json_text<WithStatus>(c.text);
    ASSERT_TRUE(from_text) << c.text << ": " << from_text.error();
    EXPECT_EQ(from_text->status.known(), c.known) << c.text;
    EXPECT_EQ(to_json_string(*from_text).value(), c.text);
    // The plain text field supplies the decoded text: for the last case both sides must hold ÉTAT
    // "x" without the backslashes of the JSON form.
    const auto reference = from_json_text<WithText>(c.text).value();
    EXPECT_EQ(from_text->status.text(), reference.status) << c.text;

    const auto from_value = from_json_value<WithStatus>(nlohmann::json::parse(c.text));
    ASSERT_TRUE(from_value) << c.text;
    EXPECT_EQ(*from_value, *from_text) << c.text;
    EXPECT_EQ(to_json_value(*from_value).value(), nlohmann::json::parse(c.text)) << c.text;
    // The inputs are compact and put id before status, which is both the declared order and the
    // byte order, so the sorted writer must also return the input's exact bytes.
    std::string sorted;
    ASSERT_TRUE(write_json_sorted(*from_value, sorted));
    EXPECT_EQ(sorted, c.text);
  }
}

TEST(EnumText, RefusesWhatATextFieldRefusesWithTheSameWords) {
  const char* const inputs[] = {
      R"({"id":"a","status":null})",
      R"({"id":"a","status":5})",
      R"({"id":"a","status":{"COMPLETED":null}})",  // an enumeration field would take this form
      R"({"id":"a","status":["COMPLETED"]})",
      R"({"id":"a"})",
      R"(["a"])",
      R"({"id":"a","status":"COMPLETED)",
  };
  for (const char* input : inputs) {
    // The expected words come from the plain text record instead of being spelled out, so
    // rewording an error for both records breaks nothing here.
    const auto expected = from_json_text<WithText>(input);
    ASSERT_FALSE(expected) << input;
    const auto read = from_json_text<WithStatus>(input);
    ASSERT_FALSE(read) << input;
    EXPECT_EQ(read.error(), expected.error()) << input;
    // With false as the third argument the parse gives a discarded value instead of throwing. That
    // happens for the last input, whose string is never closed, so it can be compared only as
    // text.
    if (const auto value = nlohmann::json::parse(input, nullptr, false); !value.is_discarded()) {
      EXPECT_EQ(from_json_value<WithStatus>(value).error(), from_json_value<WithText>(value).error()) << input;
    }
  }
}

TEST(EnumText, ATextOutsideTheVariantsEqualsNone) {
  const auto foreign = OperationStatusText::from_text("DONE");
  EXPECT_FALSE(foreign.known());
  EXPECT_NE(foreign, OperationStatusText(OperationStatus::PENDING));  // the default variant
  EXPECT_FALSE(foreign.is_any_of(OperationStatus::PENDING, OperationStatus::COMPLETED, OperationStatus::FAILED));
  // Equality has to look at the text and not just at known(), which is empty for DONE and so could
  // not tell it from another foreign text.
  EXPECT_EQ(foreign, OperationStatusText::from_text("DONE"));
  EXPECT_NE(foreign, OperationStatusText::from_text("done"));

  // This form compiles only while a variant converts to the text type implicitly. The status made
  // this way must equal the one read from its name.
  const OperationStatusText failed = OperationStatus::FAILED;
  EXPECT_EQ(failed, OperationStatusText::from_text("FAILED"));
  EXPECT_TRUE(failed.is_any_of(OperationStatus::COMPLETED, OperationStatus::FAILED));
  EXPECT_FALSE(failed.is_any_of(OperationStatus::COMPLETED));
  EXPECT_EQ(failed.text(), "FAILED");
}

TEST(StepStatus, AStageTakesItsOperationsStatusUnderTheSameNameAndFailedForAnUnknownOne) {
  const auto& variants = enum_info(std::type_identity<OperationStatus>{}).variants;
  for (std::size_t i = 0; i < variants.size(); ++i) {
    // The index serves as the enumerator's value, so the loop relies on the enumerators counting
    // up from 0 without gaps, in the order of `variants`.
    const auto operation = static_cast<OperationStatus>(i);
    EXPECT_EQ(enum_name(step_status_of(operation)), variants[i]);
  }
  EXPECT_EQ(step_status_of(OperationStatusText::from_text("RUNNING")), StepStatus::FAILED);
  EXPECT_EQ(step_status_of(OperationStatusText::from_text("")), StepStatus::FAILED);
}

}  // namespace
}  // namespace kavro::records
