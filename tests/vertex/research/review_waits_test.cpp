/*
 * Exercises the helpers behind a research review: picking which web reads serve as sources,
 * collapsing white space, and the two model calls that must end by a deadline. The timed tests run
 * against the fake service of WriterFixture, with a clock the test can push past the deadline, so
 * they need no real waiting. The review call takes a fallback object by reference; what it holds
 * after success, a broken stream, a refusal or a timeout is checked as closely as the returned
 * value.
 */
#include "vertex/research/review_waits.hpp"

#include <gtest/gtest.h>

#include "deadline_clock.hpp"
#include "writer_fixture.hpp"

namespace kavro::vertex::research {
namespace {

using nlohmann::json;

agent::Operation web_read(std::string status, std::string capability, json result) {
  agent::Operation operation;
  // The id is filler taken from a local's address, so it may repeat between operations and change
  // between runs; the selection test compares positions in the vector, not ids.
  operation.id = "op-" + std::to_string(reinterpret_cast<std::uintptr_t>(&operation) % 1000);
  operation.status = records::OperationStatusText::from_text(status);
  operation.proposal.capability = std::move(capability);
  operation.result = std::move(result);
  return operation;
}

std::string repeat_e_acute(std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += "é";
  return out;
}

TEST(SelectReadSourcesTest, KeepsTheFirstCompletedLongReadOfEachAddress) {
  const std::string long_text(400, 'a');
  // One entry per rule. The read of 399 letters falls one short of the 400 that pass. The sixth
  // has no address and is still kept; its 200 "é" and 200 "e" make 400 characters in 600 bytes. A
  // read under another capability or with a failed status is dropped whatever its length.
  std::vector<agent::Operation> operations{
      web_read("COMPLETED", "web_read", {{"url", "https://a.example/"}, {"text", long_text}}),
      web_read("COMPLETED", "web_read", {{"url", "https://a.example/"}, {"text", long_text + "otro"}}),
      web_read("COMPLETED", "web_read", {{"url", "https://b.example/"}, {"text", std::string(399, 'b')}}),
      web_read("FAILED", "web_read", {{"url", "https://c.example/"}, {"text", long_text}}),
      web_read("COMPLETED", "read_file", {{"url", "https://d.example/"}, {"text", long_text}}),
      web_read("COMPLETED", "web_read", {{"text", repeat_e_acute(200) + std::string(200, 'e')}}),
      web_read("COMPLETED", "web_read", {{"url", 7}, {"text", long_text}}),
  };
  const auto sources = select_read_sources(operations);
  ASSERT_EQ(sources.size(), 2u);
  // The sources are pointers into the vector passed in, so the vector must outlive them and must
  // not grow while they are used.
  EXPECT_EQ(sources[0], &operations[0]);
  EXPECT_EQ(sources[1], &operations[5]);
}

TEST(StrSliceListJoinSpaceTest, CollapsesEveryRunOfWhiteSpace) {
  // Non-ASCII blanks count too: the no-break space U+00A0 is trimmed away with the rest, and the
  // em space U+2003 becomes one plain space.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"  uno \t dos\n\ntres  ", "uno dos tres"},
      {" \n\t\u00a0 ", ""},
      {"a\u2003b", "a b"},
      {"", ""},
  };
  for (const auto& [text, collapsed] : cases) EXPECT_EQ(str_slice_list_join_space(text), collapsed) << text;
}

class ReviewWaitsTest : public WriterFixture {
 protected:
  // Same access as the fixture's access(), except that waits are measured on deadline_clock_.
  ModelAccess timed_access() { return {&cloud_, &deadline_clock_, "tok-9", "gemini-3.7-flash", &stop_}; }
  const json contents_ = json::array({content_record("user", "revisa")});
  DeadlineClock deadline_clock_;
};

TEST_F(ReviewWaitsTest, WaitsThatStartAfterTheDeadlineEndAtOnce) {
  // With nothing added to the clock's start, no time is left when either wait begins.
  const Deadline passed = clock_start();
  json fallback{{"content", "antes"}};
  EXPECT_EQ(count_review_tokens_within_budget(timed_access(), passed, contents_).error(), kReviewTimeBudget);
  EXPECT_EQ(generate_review_within_budget(timed_access(), passed, contents_, fallback).error(), kReviewTimeBudget);
  EXPECT_EQ(fallback, (json{{"content", "antes"}}));
  // Neither the count nor the review sent a request: the deadline is looked at before the network.
  EXPECT_TRUE(fake_.peer().received().empty());
}

TEST_F(ReviewWaitsTest, TheReviewCallKeepsItsAnswerOrWhatItStreamedBeforeFailing) {
  const Deadline deadline = clock_start() + kReviewDeadlineAfterStart;
  EXPECT_EQ(count_review_tokens_within_budget(timed_access(), deadline, contents_).value(), 42u);

  json fallback{{"content", "antes"}};
  fake_.peer().enqueue("generate", text_answer("Revisión completa", "STOP", 9));
  auto answer = generate_review_within_budget(timed_access(), deadline, contents_, fallback);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  // On success the fallback is overwritten with the complete answer, so a caller holding it has
  // the same content either way.
  EXPECT_EQ(fallback, *answer);
  EXPECT_EQ((*answer)["content"], "Revisión completa");
  const json body = json::parse(fake_.peer().received("generate").back().body);
  EXPECT_EQ(body["generationConfig"]["thinkingConfig"]["thinkingLevel"], "HIGH");
  EXPECT_EQ(body["generationConfig"]["maxOutputTokens"], 65'000);

  // A stream the reader refuses after some text: the text stands in for the answer.
  fake_.peer().enqueue("generate", peers::sse_stream({peers::sse_event(peers::model_chunk({peers::text_part("Parcial")})),
                                                      "data: {roto\n\n"}));
  auto failed = generate_review_within_budget(timed_access(), deadline, contents_, fallback);
  ASSERT_FALSE(failed.has_value());
  // The whole object is compared: the partial text replaces the earlier complete answer and is
  // marked INTERRUPTED.
  EXPECT_EQ(fallback, (json{{"content", "Parcial"}, {"finish_reason", "INTERRUPTED"}, {"model", "gemini-3.7-flash"},
                            {"thinking", "HIGH"}}));

  // A refusal before any text leaves the last answer kept.
  fake_.peer().enqueue("generate", peers::status_answer(403, R"({"error":{"code":403}})"));
  const json kept = fallback;
  EXPECT_FALSE(generate_review_within_budget(timed_access(), deadline, contents_, fallback).has_value());
  EXPECT_EQ(fallback, kept);
}

TEST_F(ReviewWaitsTest, ACallStillRunningAtTheDeadlineIsAbandoned) {
  // The condition turns true once the fake has received the call, so the deadline passes during
  // the call and not before it. The answer delayed by five minutes is not waited for.
  deadline_clock_.jump_when = [this] { return fake_.peer().count("generate") > 0; };
  fake_.peer().enqueue("generate", peers::delayed(text_answer("tarde"), std::chrono::minutes(5)));
  json fallback;
  auto answer = generate_review_within_budget(timed_access(), clock_start() + kReviewDeadlineAfterStart, contents_,
                                              fallback);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), kReviewTimeBudget);
  // No text had arrived, so the fallback stays as it was passed in.
  EXPECT_TRUE(fallback.is_null());
}

}  // namespace
}  // namespace kavro::vertex::research
