/*
 * Exercises the helpers that a turn uses around its tool calls, and the single generation request
 * it makes. The first tests work on plain values: they count and step through finished web reads,
 * find the mission declaration and strip function calls from a model's parts. The last one runs
 * turn_generate_future against the fixture's fake service, watching the events passed on, the body
 * sent and the number of requests.
 */
#include "vertex/generation/turn_call_support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vertex/connection/cloud_fixture.hpp"
#include "vertex/generation/stream_reader.hpp"
#include "vertex/generation/tool_declarations.hpp"
#include "support/recorded_events.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;

// Builds an operation with just the two fields these tests vary. The status goes through
// from_text, so a test can pass a spelling such as "completed", which must not count as COMPLETED.
agent::Operation operation(std::string capability, std::string status) {
  agent::Operation out;
  out.proposal.capability = std::move(capability);
  out.status = records::OperationStatusText::from_text(status);
  return out;
}

TEST(TurnCallSupportTest, OnlyCompletedWebReadsCount) {
  const std::vector<agent::Operation> none;
  EXPECT_EQ(completed_web_read_count(none), 0u);
  // Only indexes 4 and 6 count. Index 2 has the status in lower case and index 3 a capability that
  // merely starts with web_read.
  const std::vector<agent::Operation> mixed{operation("web_read", "FAILED"),     operation("web_read", "DISPATCHED"),
                                            operation("web_read", "completed"),  operation("web_reads", "COMPLETED"),
                                            operation("web_read", "COMPLETED"),  operation("read_file", "COMPLETED"),
                                            operation("web_read", "COMPLETED")};
  EXPECT_EQ(completed_web_read_count(mixed), 2u);

  // position is both the start of the search and its result: it is left one past the match, so the
  // same variable can be passed again. The matches at 4 and 6 leave 5 and 7, and a search that
  // finds nothing leaves the size of the list.
  std::size_t position = 0;
  EXPECT_TRUE(next_completed_web_read(mixed, position));
  EXPECT_EQ(position, 5u);
  EXPECT_TRUE(next_completed_web_read(mixed, position));
  EXPECT_EQ(position, 7u);
  EXPECT_FALSE(next_completed_web_read(mixed, position));
  EXPECT_EQ(position, mixed.size());
  position = 0;
  // The first four entries end just before the match at index 4, so the search stops at the span's
  // own length.
  EXPECT_FALSE(next_completed_web_read(std::span(mixed).first(4), position));
  EXPECT_EQ(position, 4u);
}

TEST(TurnCallSupportTest, TheMissionDeclarationIsFoundByItsExactName) {
  // Names one letter longer, one letter shorter and with another case, then a name that is a
  // number, an entry without a name and an entry that is a bare string. All must be passed over
  // without throwing.
  json near = json::array({json{{"name", "kavro_missions"}}, json{{"name", "kavro_missio"}}, json{{"name", "Kavro_mission"}},
                           json{{"name", 5}}, json{{"parameters", json::object()}}, "kavro_mission"});
  EXPECT_EQ(find_mission_declaration(near), nullptr);
  // With two entries of the right name the first is returned; its "n" tells them apart.
  json declarations = json::array({json{{"name", 1}}, json{{"name", "kavro_mission"}, {"n", 1}}, json{{"name", "kavro_mission"}}});
  ASSERT_NE(find_mission_declaration(declarations), nullptr);
  EXPECT_EQ((*find_mission_declaration(declarations))["n"], 1);

  // The offered tools extend it with the operation's schema.
  const json tools = build_tool_declarations(true);
  json offered = tools[0]["functionDeclarations"];
  const json* mission = find_mission_declaration(offered);
  ASSERT_NE(mission, nullptr);
  EXPECT_TRUE((*mission)["parameters"]["properties"]["steps"]["items"]["properties"].contains("proposal"));
}

TEST(TurnCallSupportTest, PartsLoseEveryFunctionCall) {
  // The presence of the functionCall key decides, even when its value is null. A part holding both
  // a call and text is dropped whole, so "x" is lost, while the thought part keeps its flag.
  const json parts = json::array({json{{"text", "Leo"}}, json{{"functionCall", nullptr}},
                                  json{{"functionCall", json{{"name", "kavro_plan"}}}, {"text", "x"}},
                                  json{{"text", "pienso"}, {"thought", true}}});
  EXPECT_EQ(parts_without_function_calls(parts),
            json::array({json{{"text", "Leo"}}, json{{"text", "pienso"}, {"thought", true}}}));
  EXPECT_EQ(parts_without_function_calls(json::array()), json::array());
  EXPECT_EQ(plan_busy_error(), "Plan ocupado");
}

class TurnGenerateTest : public testing::CloudFixture {};

TEST_F(TurnGenerateTest, OneCallWithoutRetriesOrTheCallersLimit) {
  CloudConnection cloud(settings());
  kavro::testing::RecordedEvents page;
  GenerationCall call;
  call.access_token = "tok-2";
  call.model = "gemini-3.7-flash";
  call.thinking_level = "LOW";
  // More than the request may carry: the body sent is expected to say 8192 instead.
  call.max_output_tokens = 30'000;
  call.events = page.channel();
  const json contents =
      json::array({json{{"parts", json::array({json{{"text", "Resume el informe anual"}}})}, {"role", "user"}}});
  auto answered = turn_generate_future(cloud, contents, call);
  ASSERT_TRUE(answered.has_value()) << answered.error().text;
  EXPECT_EQ((*answered)["content"], "Hola.");
  // The text arrives as two events, in order, and the answer's content is the two joined.
  EXPECT_EQ(page.messages(), (std::vector<json>{json{{"text", "Hola"}}, json{{"text", "."}}}));
  EXPECT_EQ(json::parse(fake_.peer().received("generate").at(0).body)["generationConfig"]["maxOutputTokens"], 8'192);

  // One failing answer is queued. The total of two requests is one for each call made in this
  // test; a retry after the 429 would make it three.
  fake_.peer().enqueue("generate", peers::status_answer(429, "{}"));
  EXPECT_EQ(turn_generate_future(cloud, contents, call), std::unexpected(generation_status_failure(429)));
  EXPECT_EQ(fake_.peer().count("generate"), 2u);
}

}  // namespace
}  // namespace kavro::vertex
