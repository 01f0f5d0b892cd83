// The skill and specialist records of the journal, on a real runtime and journal file.
#include "flow_control/delegated_work.hpp"
#include "flow_control/missions.hpp"
#include "flow_control/pinned_clock.hpp"
#include "flow_control/receipts.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kavro::flow_control {
namespace {

using nlohmann::json;
using testing::read_file;
using testing::TempDir;

class DelegatedWorkTest : public ::testing::Test {
 protected:
  void SetUp() override { runtime_ = agent_journal_restore(private_.path(), std::make_shared<PinnedClock>(1'000'000)); }
  json last_event() { return runtime_->journal_state.lock()->journal.events.back().get(); }
  agent::Mission plan(const std::string& chat) {
    agent::MissionStep step;
    step.id = "a";
    step.proposal = {"analyze_text", "", "uno", ""};
    auto mission = mission_create_from_plan(*runtime_, chat, "Verificar", {step}, {});
    EXPECT_TRUE(mission.has_value()) << mission.error();
    return mission.value_or(agent::Mission{});
  }

  TempDir private_;
  std::shared_ptr<AgentRuntime> runtime_;
};

TEST_F(DelegatedWorkTest, SkillMissionsRecordTheirFirstSkillUnderTheExistingEngine) {
  const agent::Mission mission = plan("chat-1");
  struct Case {
    json description;
    json skill_id, version, bundle;
  };
  const Case cases[] = {
      {{{"skills", {{{"id", "verify"}, {"version", "1.2.0"}, {"bundle_sha256", "ab"}}, {{"id", "second"}}}}},
       "verify", "1.2.0", "ab"},
      {{{"skills", json::array()}}, nullptr, nullptr, nullptr},
      {json::object(), nullptr, nullptr, nullptr},
      {{{"skills", "verify"}}, nullptr, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(skill_mission_register(*runtime_, "chat-1", mission, c.description).has_value()) << c.description.dump();
    const json event = last_event();
    EXPECT_EQ(event["capability"], "skill");
    EXPECT_EQ(event["execution_status"], "READY");
    EXPECT_EQ(event["safe_details"], (json{{"authority", "EXISTING_NATIVE_PERMISSION_ENGINE"},
                                           {"bundle_sha256", c.bundle},
                                           {"mission_id", mission.id},
                                           {"skill_id", c.skill_id},
                                           {"version", c.version}}))
        << c.description.dump();
  }
  EXPECT_NE(read_file(private_.path() / "agent-r7.json").find(R"("skill_id":"verify")"), std::string::npos);

  agent::Mission moved = mission;
  moved.conversation = "chat-2";
  EXPECT_EQ(skill_mission_register(*runtime_, "chat-2", mission, json::object()).error(), "Misión de skill fuera del chat");
  EXPECT_EQ(skill_mission_register(*runtime_, "chat-2", moved, json::object()).error(), "Misión de skill fuera del chat");
  agent::Mission unsaved = mission;
  unsaved.id = "mission-0-99";
  EXPECT_EQ(skill_mission_register(*runtime_, "chat-1", unsaved, json::object()).error(), "Misión de skill fuera del chat");
}

TEST_F(DelegatedWorkTest, SpecialistsAreRecordedWithTheirTaskAloneAndNothingSecret) {
  const json record = {{"agent_id", "agent-1"},
                       {"mission_id", "mission-1"},
                       {"capability_grants", {{"read_file", true}}},
                       {"context_scope", "FULL"},
                       {"summary", "hecho"}};
  ASSERT_TRUE(mission_register_subagent(*runtime_, "chat-1", "investigador", "busca", "RUNNING", record).has_value());
  json event = last_event();
  EXPECT_EQ(event["capability"], "subagent");
  EXPECT_EQ(event["execution_status"], "RUNNING");
  EXPECT_EQ(event["safe_details"], (json{{"agent_id", "agent-1"},
                                         {"capability_grants", json::array()},
                                         {"context_scope", "TASK_ONLY"},
                                         {"mission_id", "mission-1"},
                                         {"result", record},
                                         {"role", "investigador"},
                                         {"task", "busca"}}));

  const json leaking = {{"summary", "la clave es ghp_0123456789abcdefghijklmnopqrstuvwxyz"},
                        {"capability_grants", json::array({"web_read"})}};
  ASSERT_TRUE(mission_register_subagent(*runtime_, "chat-1", "revisor", "usa sk-proj-abcdefghijklmnop1234567890",
                                        "FAILED", leaking)
                  .has_value());
  event = last_event();
  EXPECT_EQ(event["execution_status"], "FAILED");
  EXPECT_EQ(event["safe_details"]["result"], kRedacted);
  EXPECT_EQ(event["safe_details"]["task"], kRedacted);
  EXPECT_EQ(event["safe_details"]["role"], "revisor");
  EXPECT_EQ(event["safe_details"]["capability_grants"], json::array({"web_read"}));
  EXPECT_EQ(event["safe_details"]["agent_id"], nullptr);
  EXPECT_EQ(read_file(private_.path() / "agent-r7.json").find("ghp_"), std::string::npos);

  const json huge = {{"summary", std::string(kSubagentRecordLimit, 'x')}};
  ASSERT_TRUE(mission_register_subagent(*runtime_, "chat-1", "redactor", "escribe", "COMPLETED", huge).has_value());
  EXPECT_EQ(last_event()["safe_details"]["result"], kOversized);
}

}  // namespace
}  // namespace kavro::flow_control
