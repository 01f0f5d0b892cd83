// Operation: its exact text in both forms, the read forms with their defaults and refusals,
// and the write refusals that keep an unreadable journal from ever being written.
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/operation.hpp"
#include "records/json_value.hpp"
#include "support/nested_json.hpp"

namespace kavro::agent {
namespace {

using nlohmann::json;

using kavro::testing::nested_json_arrays;

// An operation as it stands before approval: the optional members stay absent and the result stays
// null. Tests use it both as the expected value of kFreshText and as a base to alter.
Operation fresh_operation() {
  Operation operation;
  operation.id = operation_id(1700000000000, 0);
  operation.conversation = "chat-1";
  operation.proposal = {"read_file", "notes/a.md", "", ""};
  operation.status = records::OperationStatus::PENDING;
  operation.requested = 1700000000000;
  // The window is added to a time one millisecond after the request. With a window of 600000 ms
  // this gives the 1700000600001 in kFreshText, so changing the constant means changing that text.
  operation.expires = 1700000000001 + kOperationApprovalWindowMs;
  return operation;
}

// Sets every optional member, so a round trip or a copy that loses one is noticed. The keys of the
// result are given as written, path and come out sorted as path, written.
Operation completed_write() {
  Operation operation = fresh_operation();
  operation.proposal = {"write_file", "docs/plan.md", "# Plan\n", ""};
  operation.status = records::OperationStatus::COMPLETED;
  operation.root = std::filesystem::path("/home/ana/proyecto");
  operation.grant_generation = 3;
  operation.before_hash = std::string(64, 'a');
  operation.diff = "--- docs/plan.md\n+++ docs/plan.md\n-old\n+# Plan";
  operation.result = json::parse(R"({"written":7,"path":"docs/plan.md"})");
  operation.duration_ms = 12;
  operation.checkpoint = operation.id;
  operation.after_hash = std::string(64, 'b');
  return operation;
}

// The fourteen keys in declared order, with absent members written as null and not left out.
// ReadFailures and the list test edit this text by exact spelling, so its spacing and values
// matter beyond the comparison.
constexpr std::string_view kFreshText =
    R"({"id":"op-1700000000000-0","conversation":"chat-1","proposal":{"capability":"read_file",)"
    R"("path":"notes/a.md","text":"","query":""},"status":"PENDING","requested":1700000000000,)"
    R"("expires":1700000600001,"root":null,"grant_generation":null,"before_hash":null,"diff":"",)"
    R"("result":null,"duration_ms":0,"checkpoint":null,"after_hash":null})";

TEST(Operation, FreshOperationWithoutAGrantWritesNulls) {
  std::string text;
  ASSERT_TRUE(operation_write_json(fresh_operation(), text).has_value());
  EXPECT_EQ(text, kFreshText);
  auto back = operation_from_json_text(text);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, fresh_operation());
}

TEST(Operation, CompletedWriteRoundTripsInBothForms) {
  const Operation operation = completed_write();
  const std::string text = operation_to_json_string(operation).value();
  // The two lone brace pairs take the hashes in order, 64 letters a for before_hash and 64 letters
  // b for after_hash. In the raw literals \n stays a backslash and an n, which is how JSON writes
  // the line breaks of the text and the diff.
  EXPECT_EQ(text, fmt::format(
                      R"({{"id":"op-1700000000000-0","conversation":"chat-1","proposal":{{"capability":"write_file",)"
                      R"("path":"docs/plan.md","text":"# Plan\n","query":""}},"status":"COMPLETED",)"
                      R"("requested":1700000000000,"expires":1700000600001,"root":"/home/ana/proyecto",)"
                      R"("grant_generation":3,"before_hash":"{}","diff":"--- docs/plan.md\n+++ docs/plan.md\n-old\n+# Plan",)"
                      R"("result":{{"path":"docs/plan.md","written":7}},"duration_ms":12,"checkpoint":"op-1700000000000-0",)"
                      R"("after_hash":"{}"}})",
                      std::string(64, 'a'), std::string(64, 'b')));
  EXPECT_EQ(operation_from_json_text(text).value(), operation);

  // Through its JSON value the keys stand in byte order: after_hash first, status last.
  auto value = operation_to_json_value(operation);
  ASSERT_TRUE(value.has_value());
  const std::string sorted = records::json_value_to_string(*value).value();
  EXPECT_TRUE(sorted.starts_with(R"({"after_hash":)")) << sorted;
  EXPECT_TRUE(sorted.ends_with(R"("status":"COMPLETED"})")) << sorted;
  // Sorting reaches the nested proposal as well: query comes before text, while the direct writer
  // puts it last.
  EXPECT_NE(sorted.find(R"("proposal":{"capability":"write_file","path":"docs/plan.md","query":"","text":"# Plan\n"})"),
            std::string::npos);
  EXPECT_EQ(operation_from_json_value(*value).value(), operation);
  // Hands the value over, so its content may not be relied on afterwards; this has to stay behind
  // the other uses of value.
  EXPECT_EQ(operation_from_json_value(std::move(*value)).value(), operation);
  EXPECT_EQ(clone_operation_record(operation), operation);
}

// Five optional members are left out of the input and come back as explicit nulls when written, so
// the output has the full set of keys again. The undeclared note is gone, but the keys inside
// result are free and stay.
TEST(Operation, UndeclaredKeysAreSkippedAndAbsentOptionalsReadAsAbsent) {
  auto operation = operation_from_json_text(
      R"({"note":{"x":[1]},"id":"op-1-0","conversation":"c","proposal":{"capability":"search"},)"
      R"("status":"FAILED","requested":1,"expires":2,"diff":"","result":{"error":"x"},"duration_ms":3})");
  ASSERT_TRUE(operation.has_value()) << operation.error();
  EXPECT_FALSE(operation->root.has_value());
  EXPECT_FALSE(operation->grant_generation.has_value());
  EXPECT_FALSE(operation->before_hash.has_value());
  EXPECT_FALSE(operation->checkpoint.has_value());
  EXPECT_FALSE(operation->after_hash.has_value());
  EXPECT_EQ(operation->result->at("error"), "x");
  EXPECT_EQ(operation_to_json_string(*operation).value(),
            R"({"id":"op-1-0","conversation":"c","proposal":{"capability":"search","path":"","text":"","query":""},)"
            R"("status":"FAILED","requested":1,"expires":2,"root":null,"grant_generation":null,"before_hash":null,)"
            R"("diff":"","result":{"error":"x"},"duration_ms":3,"checkpoint":null,"after_hash":null})");
}

// Each changed text is read twice, directly and through a JSON value, and both ways must refuse it
// for the same reason. Only the direct way knows a line and column, so its message is compared by
// its start and the other one whole.
TEST(Operation, ReadFailures) {
  // Each case replaces one member of the fresh text (or drops it when the replacement is empty).
  const struct {
    std::string member;
    std::string replacement;
    std::string error;
  } cases[] = {
      {R"("result":null,)", "", "missing field `result`"},
      {R"("id":"op-1700000000000-0",)", "", "missing field `id`"},
      {R"("requested":1700000000000,)", R"("requested":-1,)", "invalid value: integer `-1`, expected u64"},
      {R"("requested":1700000000000,)", R"("requested":1.5,)", "invalid type: floating point `1.5`, expected u64"},
      {R"("requested":1700000000000,)", R"("requested":null,)", "invalid type: null, expected u64"},
      {R"("diff":"",)", R"("diff":null,)", "invalid type: null, expected a string"},
      {R"("root":null,)", R"("root":5,)", "invalid type: integer `5`, expected path string"},
      {R"("grant_generation":null,)", R"("grant_generation":-2,)", "invalid value: integer `-2`, expected u64"},
      {R"("conversation":"chat-1",)", R"("conversation":"chat-1","id":"again",)", "duplicate field `id`"},
      {R"("root":null,)", R"("root":null,"root":"/x",)", "duplicate field `root`"},
      {R"("query":""},)", R"("query":"","extra":1},)",
       "unknown field `extra`, expected one of `capability`, `path`, `text`, `query`"},
      {R"("proposal":{"capability":"read_file","path":"notes/a.md","text":"","query":""},)", R"("proposal":null,)",
       "invalid type: null, expected struct Proposal"},
  };
  const std::string fresh(kFreshText);
  for (const auto& c : cases) {
    std::string text = fresh;
    const auto at = text.find(c.member);
    ASSERT_NE(at, std::string::npos) << c.member;
    text.replace(at, c.member.size(), c.replacement);
    // Dropping the last member would leave a comma before the closing brace, and the read would
    // fail on syntax instead of on the missing field. In a text of n characters that comma stands
    // at index n - 2.
    if (c.replacement.empty() && text.ends_with(",}")) text.erase(text.size() - 2, 1);
    auto from_text = operation_from_json_text(text);
    ASSERT_FALSE(from_text.has_value()) << text;
    EXPECT_TRUE(from_text.error().starts_with(c.error + " at line 1 column ")) << from_text.error();
    // From a JSON value the same failure has no place; a value cannot repeat a key.
    if (c.error.starts_with("duplicate")) continue;
    auto from_value = operation_from_json_value(json::parse(text));
    ASSERT_FALSE(from_value.has_value()) << text;
    EXPECT_EQ(from_value.error(), c.error);
  }
  // With every key missing, id is named, the first in declared order.
  EXPECT_EQ(operation_from_json_text("{}").error(), "missing field `id` at line 1 column 2");
  EXPECT_EQ(operation_from_json_text("true").error(),
            "invalid type: boolean `true`, expected struct Operation at line 1 column 4");
  // A null result is a value like any other.
  auto null_result = operation_from_json_text(kFreshText);
  ASSERT_TRUE(null_result.has_value());
  // The key result must be present, as the first case above shows, but null is allowed as its
  // value.
  EXPECT_TRUE(null_result->result.is_null());
}

// The list form goes by position, so the order of the names below is the declared order and must
// follow any change to it. Both readers accept it, but they word the refusal of a list that is too
// long differently.
TEST(Operation, ArrayFormOfFourteenElements) {
  const json object = json::parse(kFreshText);
  json array = json::array();
  for (const auto key : {"id", "conversation", "proposal", "status", "requested", "expires", "root",
                         "grant_generation", "before_hash", "diff", "result", "duration_ms", "checkpoint",
                         "after_hash"}) {
    array.push_back(object.at(key));
  }
  const std::string array_text = records::json_value_to_string(array).value();
  EXPECT_EQ(operation_from_json_text(array_text).value(), fresh_operation());
  EXPECT_EQ(operation_from_json_value(array).value(), fresh_operation());

  // Stopping after `expires` names position 8: `root` and `grant_generation` may be left out,
  // `before_hash` may not.
  json six = json::array();
  // Takes id to expires, indices 0 to 5, and so leaves out required as well as optional members.
  for (int i = 0; i < 6; ++i) six.push_back(array[static_cast<std::size_t>(i)]);
  const std::string six_text = records::json_value_to_string(six).value();
  EXPECT_EQ(operation_from_json_text(six_text).error(),
            fmt::format("invalid length 8, expected struct Operation with 14 elements at line 1 column {}",
                        six_text.size()));
  EXPECT_EQ(operation_from_json_value(six).error(), "invalid length 8, expected struct Operation with 14 elements");

  json fifteen = array;
  fifteen.push_back(1);
  const std::string fifteen_text = records::json_value_to_string(fifteen).value();
  // The text ends in "1]" and columns count from 1, so the place is that of the extra 1. The
  // reader of values has no text to point into and names the real length, 15, instead.
  EXPECT_EQ(operation_from_json_text(fifteen_text).error(),
            fmt::format("trailing characters at line 1 column {}", fifteen_text.size() - 1));
  EXPECT_EQ(operation_from_json_value(fifteen).error(), "invalid length 15, expected fewer elements in array");
}

// One unreadable operation fails the whole list, even behind a good one, so a caller never gets
// part of it. White space between the elements, here a line break, is allowed.
TEST(Operation, ListsReadWholeOrNotAtAll) {
  const std::string one(kFreshText);
  auto list = operation_list_from_json_text("[" + one + ",\n" + one + "]");
  ASSERT_TRUE(list.has_value()) << list.error();
  EXPECT_EQ(list->size(), 2u);
  EXPECT_EQ(operation_list_from_json_text(one).error(), "invalid type: map, expected a sequence at line 1 column 0");
  std::string broken = one;
  // 15 is the length of the text searched for. Putting quotes around the 0 changes the type only,
  // and a number given as text is not converted.
  broken.replace(broken.find(R"("duration_ms":0)"), 15, R"("duration_ms":"0")");
  EXPECT_TRUE(operation_list_from_json_text("[" + one + "," + broken + "]")
                  .error()
                  .starts_with("invalid type: string \"0\", expected u64 at line 1 column "));
}

TEST(Operation, WriteRefusesWhatTheReaderWouldRefuseAndWritesNothing) {
  Operation operation = completed_write();
  // The byte 0xff cannot occur in valid UTF-8, so this root has no form as JSON text.
  operation.root = std::filesystem::path("/home/ana/\xff");
  // The buffer starts with an opening bracket, like a list being written. After a refusal it must
  // hold just that, which shows that nothing was appended before the failure.
  std::string out = "[";
  EXPECT_EQ(operation_write_json(operation, out).error(), "path contains invalid UTF-8 characters");
  EXPECT_EQ(out, "[");
  EXPECT_EQ(operation_to_json_string(operation).error(), "path contains invalid UTF-8 characters");

  // A result of 126 levels fits an operation of its own (127 with its object)...
  operation = completed_write();
  operation.result = nested_json_arrays(126);
  ASSERT_TRUE(operation_write_json(operation, out).has_value());
  // The bracket put in beforehand is not part of the operation, so it is cut off before reading
  // back.
  EXPECT_TRUE(operation_from_json_text(out.substr(1)).has_value());
  // ...but not one inside a journal's list of operations (two more levels), nor one level more.
  out = "[";
  // The last argument is the number of levels already open around the operation: 2 + 1 + 126 =
  // 129, above the limit of 127. Without it the same operation was accepted.
  EXPECT_EQ(operation_write_json(operation, out, 2).error(), "recursion limit exceeded");
  // One level more fails even without a journal around it: 127 + 1 for the operation object = 128.
  operation.result = nested_json_arrays(127);
  EXPECT_EQ(operation_write_json(operation, out).error(), "recursion limit exceeded");
  EXPECT_EQ(operation_to_json_value(operation).error(), "recursion limit exceeded");
  EXPECT_EQ(out, "[");

  // The same value is refused on its way in.
  json value = json::parse(kFreshText);
  // The value is put in after parsing, so the refusal comes from operation_from_json_value itself
  // and not from a JSON parser.
  value["result"] = nested_json_arrays(127);
  EXPECT_EQ(operation_from_json_value(value).error(), "recursion limit exceeded");
}

// An approval or a dispatch does not outlive the process: PENDING, APPROVED and DISPATCHED become
// EXPIRED. The operations already COMPLETED, DENIED or REVERTED keep their status, and the
// returned flag tells whether anything changed.
TEST(Operation, RestartExpiresWhatWasWaitingOrRunning) {
  const struct {
    records::OperationStatus status;
    records::OperationStatus after;
  } cases[] = {
      {records::OperationStatus::PENDING, records::OperationStatus::EXPIRED},
      {records::OperationStatus::APPROVED, records::OperationStatus::EXPIRED},
      {records::OperationStatus::DISPATCHED, records::OperationStatus::EXPIRED},
      {records::OperationStatus::COMPLETED, records::OperationStatus::COMPLETED},
      {records::OperationStatus::DENIED, records::OperationStatus::DENIED},
      {records::OperationStatus::REVERTED, records::OperationStatus::REVERTED},
  };
  for (const auto& c : cases) {
    Operation operation = fresh_operation();
    operation.status = c.status;
    EXPECT_EQ(operation_expire_after_restart(operation), c.status != c.after);
    EXPECT_EQ(operation.status, c.after) << records::enum_name(c.status);
  }
}

// The index is the place in the array form, from 0 for id to 13 for after_hash, and names must
// match in case too. An id joins "op", the time in milliseconds and the second number with
// hyphens.
TEST(Operation, FieldsByNameAndIds) {
  EXPECT_EQ(operation_field_from_name("id"), 0u);
  EXPECT_EQ(operation_field_from_name("after_hash"), 13u);
  EXPECT_EQ(operation_field_from_name("note"), std::nullopt);
  EXPECT_EQ(operation_field_from_name("ID"), std::nullopt);
  EXPECT_EQ(operation_id(1700000000000, 41), "op-1700000000000-41");
}

}  // namespace
}  // namespace kavro::agent
