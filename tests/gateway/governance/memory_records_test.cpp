// Memory notes and evaluations: their written text, both read forms, and the refusals.
#include "gateway/governance/memory_records.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace kavro::gateway {
namespace {

// Takes notes and evaluations through writing and reading. Each is written as a JSON value with
// sorted keys, dumped, and read back from that text into an equal record. The reader also accepts
// an array of the fields in declared order, and the tables pin which objects and arrays are
// refused and at which column. Evaluations add the limits of an 8-bit score and the two forms of a
// task name.
TEST(MemoryRecords, WriteWithKeysInByteOrderAndReadBack) {
  // The text holds quotes, a newline and a non-ASCII letter. The first two must be escaped on
  // writing, while the letter stays as plain UTF-8.
  const MemoryNote note{7, "ws-1", "Prefiere respuestas en \"español\"\n", 1'792'000'000'123, "user"};
  const nlohmann::json value = memory_note_write_json(note);
  EXPECT_EQ(value.dump(),
            R"({"created_ms":1792000000123,"id":7,"source":"user","text":"Prefiere respuestas en \"español\"\n",)"
            R"("workspace":"ws-1"})");
  EXPECT_EQ(memory_note_read_json(value.dump()).value(), note);

  // Both integers are at their upper limit, 2^64 - 1 for the trace id and 255 for the score, so a
  // narrower or signed type on the way would change them.
  const Evaluation evaluation{18446744073709551615ull, "ws-1", "qwen3.8-flash", Task::HIGH_RISK, 255, "user", true};
  const nlohmann::json written = evaluation_write_json(evaluation);
  EXPECT_EQ(written.dump(),
            R"({"format_valid":true,"model":"qwen3.8-flash","score":255,"source":"user","task":"HIGH_RISK",)"
            R"("trace_id":18446744073709551615,"workspace":"ws-1"})");
  EXPECT_EQ(evaluation_read_json(written.dump()).value(), evaluation);
}

TEST(MemoryRecords, NoteReadForms) {
  // Unknown members are skipped whatever they hold, but a repeated known one is refused at the
  // closing quote of its second key, column 12 for id. A wrong number is reported at its last
  // character: in {"id":-1 the digit is byte 8.
  const struct {
    std::string_view text;
    std::string_view refusal;  // empty: reads
  } cases[] = {
      {R"({"workspace":"w","id":1,"rating":{"stars":[5]},"text":"t","source":"s","created_ms":2})", ""},
      {R"([1,"w","t",2,"s"])", ""},
      {R"({"id":1,"workspace":"w","text":"t","source":"s"})", "missing field `created_ms` at line 1 column 48"},
      {R"({"id":1,"id":2,"workspace":"w","text":"t","created_ms":2,"source":"s"})",
       "duplicate field `id` at line 1 column 12"},
      {R"({"id":-1,"workspace":"w","text":"t","created_ms":2,"source":"s"})",
       "invalid value: integer `-1`, expected u64 at line 1 column 8"},
      {R"({"id":1.0,"workspace":"w","text":"t","created_ms":2,"source":"s"})",
       "invalid type: floating point `1.0`, expected u64 at line 1 column 9"},
      {R"({"id":1,"workspace":null,"text":"t","created_ms":2,"source":"s"})",
       "invalid type: null, expected a string at line 1 column 24"},
      {R"([1,"w","t",2,"s",6])", "trailing characters at line 1 column 18"},
      {R"([1,"w","t",2])", "invalid length 4, expected struct MemoryNote with 5 elements at line 1 column 13"},
      {R"("a note")", "invalid type: string \"a note\", expected struct MemoryNote at line 1 column 8"},
      {R"(null)", "invalid type: null, expected struct MemoryNote at line 1 column 4"},
  };
  for (const auto& c : cases) {
    const auto read = memory_note_read_json(c.text);
    if (c.refusal.empty()) {
      ASSERT_TRUE(read.has_value()) << c.text << ": " << read.error();
      // The accepted rows describe the same note, one as an object in another key order and one as
      // an array, so a single expected value serves both.
      EXPECT_EQ(*read, (MemoryNote{1, "w", "t", 2, "s"}));
      // The passed-over member is gone from what is written next.
      EXPECT_FALSE(memory_note_write_json(*read).contains("rating"));
    } else {
      ASSERT_FALSE(read.has_value()) << c.text;
      EXPECT_EQ(read.error(), c.refusal) << c.text;
    }
  }
}

TEST(MemoryRecords, EvaluationReadForms) {
  // Task and score are pasted in as raw JSON, so a caller supplies the quotes around a task name
  // and can also pass the object form or a number out of range.
  const auto with = [](std::string_view task, std::string_view score) {
    return R"({"trace_id":3,"workspace":"w","model":"m","task":)" + std::string(task) + R"(,"score":)" +
           std::string(score) + R"(,"source":"s","format_valid":false})";
  };
  EXPECT_EQ(evaluation_read_json(with(R"("CODE")", "0")).value().score, 0);
  EXPECT_EQ(evaluation_read_json(with(R"({"CODE":null})", "255")).value().task, Task::CODE);
  EXPECT_EQ(evaluation_read_json(R"([3,"w","m","SUMMARY",9,"s",true])").value(),
            (Evaluation{3, "w", "m", Task::SUMMARY, 9, "s", true}));
  // One above the u8 maximum is refused and not wrapped to 0. Column 67 is the last digit of 256.
  EXPECT_EQ(evaluation_read_json(with(R"("CODE")", "256")).error(),
            "invalid value: integer `256`, expected u8 at line 1 column 67");
  EXPECT_EQ(evaluation_read_json(with(R"("code")", "1")).error(),
            "unknown variant `code`, expected one of `CONVERSATION`, `WRITING`, `SUMMARY`, `TRANSLATION`, "
            "`EXTRACTION`, `DOCUMENT`, `REASONING`, `CODE`, `DEBUGGING`, `RESEARCH`, `PLANNING`, `MULTIMODAL`, "
            "`TOOLS`, `HIGH_RISK` at line 1 column 55");
  // Six values end one short of the seven fields, and the error stands at the closing bracket. The
  // array form has no default for the missing last flag.
  EXPECT_EQ(evaluation_read_json(R"([3,"w","m","SUMMARY",9,"s"])").error(),
            "invalid length 6, expected struct Evaluation with 7 elements at line 1 column 27");
}

}  // namespace
}  // namespace kavro::gateway
