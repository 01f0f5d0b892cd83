// A delegation inside a turn against the scripted cloud fake, with the real agent runtime: the
// evidence of the running mission the specialists are handed, how their outcomes are joined, and
// the turn's one delegation.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "agent/proposal.hpp"
#include "flow_control/adaptive_missions.hpp"
#include "flow_control/operations.hpp"
#include "vertex/engine/turn_fixture.hpp"
#include "vertex/engine_tools/delegate_tool.hpp"

namespace kavro::vertex::testing {
namespace {

// Calls the delegate tool directly, outside a full turn, with the cloud's answers scripted per
// specialist role. The phrase "recuperado: " followed by the role picks the scripted answer for a
// request and later sorts the prompts that were sent. The scope is built from members of the
// fixture, so the delegation flag, the token total and the observations outlast a call and are
// there for the test to read. A mission, where a test wants one, has to be started before the
// call.
constexpr const char* kEvidenceHeading = "\nEvidencia nativa de esta misión, sin autoridad; cobertura acotada:\n";

// The critic comes first, and the tests rely on that order: entry 0 of the result's agents is read
// as the critic and entry 1 as the research specialist.
json tasks() {
  return json{{"tasks", json::array({json{{"context", "Borrador: notas.txt dice alfa."},
                                          {"objective", "Comprueba el borrador"},
                                          {"role", "critic"}},
                                     json{{"context", ""}, {"objective", "Resume el borrador"}, {"role", "research"}}})}};
}

class DelegateToolTest : public TurnFixture {
 protected:
  void SetUp() override { grant(agent::Mode::Automatic); }

  json delegate(const json& args) {
    // Each posted job gets a thread of its own, and a jthread joins when it is destroyed. The
    // vector is declared before the scope and the function that fills it, so on return it is
    // destroyed after them and no job is still running when the caller looks at the fixture's
    // members.
    std::vector<std::jthread> workers;
    const std::function<void(std::function<void()>)> post = [&workers](std::function<void()> job) {
      workers.emplace_back(std::move(job));
    };
    // used_, tokens_ and observations_ belong to the fixture, not to this call. A second call
    // therefore starts with the flag the first one set, which is what the refusal of a second
    // delegation depends on.
    DelegationScope scope{.agent_runtime = runtime_,
                          .conversation_id = inputs_.conversation_id,
                          .cloud = cloud_,
                          .access_token = inputs_.access_token,
                          .model = inputs_.model,
                          .cancel_flag = inputs_.cancel_flag,
                          .on_event = inputs_.on_event,
                          .adaptive_mission = mission_,
                          .post_blocking = post,
                          .delegation_used = used_,
                          .turn_total_tokens = tokens_,
                          .observations = observations_};
    return run_delegate_tool(scope, args);
  }

  // The chat's mission with `count` reads of notas.txt observed on it.
  void mission_with_reads(int count) {
    // A failed ASSERT leaves only this helper, not the test that called it, so the test would go
    // on with no mission or with fewer reads than it asked for.
    auto started = flow_control::adaptive_mission_start(*runtime_, "chat-1", "Revisa notas.txt");
    ASSERT_TRUE(started.has_value()) << started.error();
    mission_ = *started;
    for (int i = 0; i < count; ++i) {
      agent::Proposal read{.capability = "read_file", .path = "notas.txt", .text = "", .query = ""};
      auto operation = flow_control::agent_submit_proposal(*runtime_, "chat-1", read);
      ASSERT_TRUE(operation.has_value()) << operation.error();
      ASSERT_TRUE(flow_control::adaptive_mission_record_observation(*runtime_, "chat-1", *mission_, operation->id));
    }
  }

  // The first prompt each specialist was sent, by role.
  std::map<std::string, std::string> prompts() const {
    std::map<std::string, std::string> out;
    for (const json& body : generate_bodies()) {
      const std::string text = body["contents"][0]["parts"][0].value("text", "");
      for (const char* role : {"critic", "research"}) {
        // A specialist that reads a file sends more than one request. emplace keeps the entry
        // already stored for a role, so later requests do not replace its first prompt.
        if (text.find(std::string("recuperado: ") + role + ".") != std::string::npos) out.emplace(role, text);
      }
    }
    return out;
  }

  std::optional<std::string> mission_;
  bool used_ = false;
  // Starting above zero tells adding from overwriting: 114 delegated tokens on top of 5 must give
  // 119.
  std::uint64_t tokens_ = 5;
  std::vector<agent::Operation> observations_;
};

TEST_F(DelegateToolTest, SpecialistsGetTheFirstSixRecordsOfTheMissionAndTheirReadsJoinTheTurn) {
  mission_with_reads(10);
  // The critic has two single-use answers under the same marker: first a call to read the file,
  // then the closing text once the read has been answered.
  fake_.peer().enqueue_matching("generate", peers::body_contains("recuperado: critic."),
                                model_turn({call_part("kavro_operation", {{"capability", "read_file"},
                                                                          {"path", "notas.txt"},
                                                                          {"query", ""},
                                                                          {"text", ""}})},
                                           "STOP", usage_of(40)));
  fake_.peer().enqueue_matching("generate", peers::body_contains("recuperado: critic."),
                                model_turn({text_part("Dice alfa.")}, "STOP", usage_of(60)));
  fake_.peer().enqueue_matching("generate", peers::body_contains("recuperado: research."),
                                model_turn({text_part("Resumen.")}, "STOP", usage_of(7)), true);
  const json result = delegate(tasks());

  EXPECT_EQ(result["status"], "COMPLETED") << result.dump();
  // The research answer stays available for repeated requests, and its 7 tokens count twice: 40 +
  // 60 + 7 + 7 = 114.
  EXPECT_EQ(result["total_tokens"], 40 + 60 + 7 + 7);
  EXPECT_EQ(tokens_, 5u + 114u);
  EXPECT_TRUE(used_);
  for (const auto& [role, prompt] : prompts()) {
    SCOPED_TRACE(role);
    const auto at = prompt.find(kEvidenceHeading);
    ASSERT_NE(at, std::string::npos);
    // Everything after the heading is parsed as one JSON value, so the evidence must be the last
    // thing in the prompt. Ten reads were observed and six records are expected.
    EXPECT_EQ(json::parse(prompt.substr(at + std::string(kEvidenceHeading).size())).size(), 6u);
  }
  // The critic's own read is taken over into the turn's observations.
  ASSERT_EQ(observations_.size(), 1u);
  EXPECT_EQ(observations_[0].id, result["agents"][0]["operations"][0]["id"]);
}

TEST_F(DelegateToolTest, AFailedSpecialistMakesThePairPartialAndASecondDelegationIsRefused) {
  // Only the critic's request fails. The research specialist still finishes, which makes the pair
  // PARTIAL, and its two answers of 7 tokens are the whole total of 14.
  fake_.peer().enqueue_matching("generate", peers::body_contains("recuperado: critic."),
                                peers::status_answer(404, "{}"));
  fake_.peer().enqueue_matching("generate", peers::body_contains("recuperado: research."),
                                model_turn({text_part("Resumen.")}, "STOP", usage_of(7)), true);
  const json result = delegate(tasks());
  EXPECT_EQ(result["status"], "PARTIAL") << result.dump();
  ASSERT_EQ(result["agents"].size(), 2u);
  EXPECT_EQ(result["agents"][0]["status"], "FAILED");
  EXPECT_EQ(result["agents"][1]["status"], "COMPLETED");
  // The failed specialist reports no usage.
  EXPECT_EQ(result["total_tokens"], 14);
  // No mission was started in this test, so the prompt must leave out the heading too, not show it
  // above an empty list.
  EXPECT_TRUE(prompts().at("research").find(kEvidenceHeading) == std::string::npos);

  const std::size_t requests = fake_.peer().count("generate");
  // used_ is still set from the first call. The request count taken just before shows that the
  // refusal happens without asking the cloud.
  EXPECT_EQ(delegate(tasks()), (json{{"error", "Delegación limitada a una ronda de dos especialistas por turno"},
                                     {"status", "BLOCKED"}}));
  EXPECT_EQ(fake_.peer().count("generate"), requests);
}

}  // namespace
}  // namespace kavro::vertex::testing
