/*
 * Checks public_turn_message, which joins the message of a paused turn with the message that
 * continues it. Lists are appended in order, operations are matched by id, token totals are added,
 * and the earlier message's text becomes a progress entry. Other members come from the
 * continuation. The later cases feed it absent or mistyped members, which must give defaults
 * instead of an exception.
 */
#include "vertex/evidence/continued_message.hpp"

#include <cstdint>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kavro::vertex {
namespace {

using nlohmann::json;

TEST(ContinuedMessage, FoldsTheEarlierMessageIntoTheContinuation) {
  // Both messages carry the same members with different values, so the result shows which side
  // each one came from. presentation and plan exist here alone, to prove that they are dropped.
  const json earlier = json::parse(R"({
    "role": "assistant", "content": "Esperando aprobación — ¿sigo?", "verification": "PENDING_USER_APPROVAL",
    "public_progress": [{"text": "Leí el archivo"}], "process_started": 1700000000000,
    "grounding": [{"uri": "https://a"}], "inference_ledger": [{"purpose": "ROUND"}],
    "process_events": [{"stage": "uno"}],
    "operations": [{"id": "op-1", "status": "PENDING"}, {"id": "op-2", "status": "COMPLETED"}],
    "turn_total_tokens": 1500, "processing_rounds": [{"round": 0}], "processing_trace": {"round": 1},
    "presentation": {"mode": "viejo"}, "plan": [{"content": "viejo"}]})");
  const json next = json::parse(R"({
    "role": "assistant", "content": "Hecho.", "verification": "COMPLETE",
    "public_progress": [{"text": "Escribí el informe"}], "process_started": 1700000009999,
    "grounding": [{"uri": "https://b"}], "inference_ledger": [{"purpose": "FINAL"}],
    "process_events": [{"stage": "dos"}],
    "operations": [{"id": "op-3", "status": "COMPLETED"}, {"id": "op-1", "status": "COMPLETED", "result": {"ok": true}}],
    "turn_total_tokens": 500, "processing_rounds": [{"propio": true}], "processing_trace": {"round": 2}})");

  const json merged = public_turn_message(earlier, next);
  // The earlier text goes between the two progress lists, in the order the person saw things, and
  // keeps the verification it had at the pause.
  EXPECT_EQ(merged["public_progress"], json::parse(R"([{"text": "Leí el archivo"},
      {"text": "Esperando aprobación — ¿sigo?", "verification": "PENDING_USER_APPROVAL"},
      {"text": "Escribí el informe"}])"));
  // The turn began with the earlier message, so its start wins over the continuation's
  // 1700000009999.
  EXPECT_EQ(merged["process_started"], 1700000000000u);
  EXPECT_EQ(merged["grounding"], json::parse(R"([{"uri": "https://a"}, {"uri": "https://b"}])"));
  EXPECT_EQ(merged["inference_ledger"], json::parse(R"([{"purpose": "ROUND"}, {"purpose": "FINAL"}])"));
  EXPECT_EQ(merged["process_events"], json::parse(R"([{"stage": "uno"}, {"stage": "dos"}])"));
  // The operation approved during the pause keeps its place and shows how it ended.
  EXPECT_EQ(merged["operations"], json::parse(R"([{"id": "op-1", "status": "COMPLETED", "result": {"ok": true}},
      {"id": "op-2", "status": "COMPLETED"}, {"id": "op-3", "status": "COMPLETED"}])"));
  // 1500 before the pause plus 500 after it.
  EXPECT_EQ(merged["turn_total_tokens"], 2000u);
  // The earlier rounds followed by the earlier trace, {"round": 1}, as one more round. The
  // continuation's own processing_rounds is discarded, and its trace stays in processing_trace.
  EXPECT_EQ(merged["processing_rounds"], json::parse(R"([{"round": 0}, {"round": 1}])"));
  // The continuation's own members stay; the earlier message's others are dropped.
  EXPECT_EQ(merged["content"], "Hecho.");
  EXPECT_EQ(merged["verification"], "COMPLETE");
  EXPECT_EQ(merged["processing_trace"], json::parse(R"({"round": 2})"));
  EXPECT_FALSE(merged.contains("presentation"));
  EXPECT_FALSE(merged.contains("plan"));
}

TEST(ContinuedMessage, MissingAndMistypedMembers) {
  // Neither side holds anything: every merged member is still written.
  const json empty = public_turn_message(json::object(), json::object());
  // process_started is absent here: with no start on either side none is invented, while the lists
  // and the total get empty values.
  EXPECT_EQ(empty.dump(), R"({"grounding":[],"inference_ledger":[],"operations":[],"process_events":[],)"
                          R"("processing_rounds":[],"public_progress":[],"turn_total_tokens":0})");

  // An earlier message without a text content adds no progress entry; a verification that is
  // missing is written as null; a non-numeric start leaves the new one.
  json merged = public_turn_message(json::parse(R"({"content": 3, "public_progress": [1], "process_started": "ayer"})"),
                                    json::parse(R"({"public_progress": "x", "process_started": 5})"));
  // The content 3 is not text, so nothing is appended; the continuation's "x" is not a list and
  // counts as empty.
  EXPECT_EQ(merged["public_progress"], json::parse("[1]"));
  EXPECT_EQ(merged["process_started"], 5);
  merged = public_turn_message(json::parse(R"({"content": "", "process_started": 2.5})"), json::object());
  // An empty string is still text, so it does add an entry, unlike the number above.
  EXPECT_EQ(merged["public_progress"].dump(), R"([{"text":"","verification":null}])");
  EXPECT_EQ(merged["process_started"], 2.5);
  // A null trace adds no round.
  EXPECT_EQ(public_turn_message(json::parse(R"({"processing_trace": null})"), json::object())["processing_rounds"],
            json::array());
}

TEST(ContinuedMessage, OperationsWithoutIdAndTokenSums) {
  struct OperationsCase {
    const char* earlier;
    const char* next;
    const char* merged;
  };
  // Operations with the same id merge: the first one's place is kept and the later one's value
  // replaces it. A missing id counts as null, and there the first entry stays, so n 0 survives n 1
  // and n 2. The ids 1, 1.0 and "1" are three different ones, though nlohmann's == calls 1 and 1.0
  // equal, so matching needs a stricter comparison. An id may also be a whole object.
  const OperationsCase operations[] = {
      {R"([{"n": 0}])", R"([{"n": 1}, {"n": 2}])", R"([{"n":0}])"},
      {R"([])", R"([{"n": 1}, {"n": 2}])", R"([{"n":1}])"},
      {R"([{"id": null, "n": 0}])", R"([{"n": 1}])", R"([{"id":null,"n":0}])"},
      {R"([{"id": 1}])", R"([{"id": 1.0}, {"id": "1"}])", R"([{"id":1},{"id":1.0},{"id":"1"}])"},
      {R"("no es lista")", R"([{"id": "a"}, {"id": "a", "v": 2}])", R"([{"id":"a","v":2}])"},
      {R"([{"id": {"k": [1]}, "v": 1}])", R"([{"id": {"k": [1]}, "v": 2}])", R"([{"id":{"k":[1]},"v":2}])"},
  };
  for (const auto& c : operations) {
    const json merged = public_turn_message(json{{"operations", json::parse(c.earlier)}},
                                            json{{"operations", json::parse(c.next)}});
    EXPECT_EQ(merged["operations"].dump(), c.merged) << c.earlier << " + " << c.next;
  }

  struct TokensCase {
    json earlier;
    json next;
    std::uint64_t total;
  };
  // The sum stops at UINT64_MAX instead of wrapping: the maximum plus 5 stays put, and the maximum
  // less 5 plus 5 lands on it exactly. Negative numbers, fractions such as 2.0, strings and null
  // count as 0, so -3 and 7 give 7.
  const TokensCase tokens[] = {
      {json(UINT64_MAX), json(5), UINT64_MAX},
      {json(UINT64_MAX - 5), json(5u), UINT64_MAX},
      {json(-3), json(7), 7},
      {json(2.0), json(7), 7},
      {json(4), json(-1), 4},
      {json(4), json(1.5), 4},
      {json("4"), json(nullptr), 0},
  };
  for (const auto& c : tokens) {
    const json merged = public_turn_message(json{{"turn_total_tokens", c.earlier}}, json{{"turn_total_tokens", c.next}});
    // Checked before get, which would convert a signed or floating value without complaint.
    EXPECT_TRUE(merged["turn_total_tokens"].is_number_unsigned());
    EXPECT_EQ(merged["turn_total_tokens"].get<std::uint64_t>(), c.total) << c.earlier << " + " << c.next;
  }
}

}  // namespace
}  // namespace kavro::vertex
