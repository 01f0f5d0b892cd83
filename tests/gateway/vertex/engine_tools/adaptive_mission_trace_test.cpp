// The chat's adaptive mission as the tool steps keep it: one open objective per chat, its stages
// the operations observed for it in order, its children the plan missions of the turn.
#include "gateway/vertex/engine_tools/adaptive_mission_trace.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "flow_control/missions.hpp"
#include "flow_control/operations.hpp"
#include "gateway/vertex/engine_tools/tool_steps_fixture.hpp"
#include "local/cancel_and_locks.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;

TEST_F(ToolStepsTest, AdaptiveStartChecksTheObjectiveAndTheChat) {
  // Blank text, a text one past 16,000 characters and a text that mentions a client secret share
  // one error, so the caller cannot tell from it which check refused.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"   ", "Objetivo adaptativo inválido"},
      {std::string(16'001, 'a'), "Objetivo adaptativo inválido"},
      {"usa el client_secret del proyecto", "Objetivo adaptativo inválido"},
  };
  for (const auto& [objective, error] : refused) {
    EXPECT_EQ(adaptive_mission_start(*runtime_, kChat, objective).error(), error) << objective.substr(0, 20);
  }
  // The objective is fine here; the chat id with path pieces is what gets refused, under the same
  // message.
  EXPECT_EQ(adaptive_mission_start(*runtime_, "chat/../x", "Objetivo").error(), "Objetivo adaptativo inválido");

  // Outer spaces and the line break are trimmed before the objective is stored, and a fresh
  // mission has no stages until an operation is observed.
  auto started = adaptive_mission_start(*runtime_, kChat, "  Ordena las notas \n");
  ASSERT_TRUE(started.has_value()) << started.error();
  auto mission = flow_control::mission_get(*runtime_, kChat, *started);
  ASSERT_TRUE(mission.has_value());
  EXPECT_EQ(mission->objective, "Ordena las notas");
  EXPECT_EQ(mission->status, "RUNNING");
  EXPECT_TRUE(mission->adaptive);
  EXPECT_TRUE(mission->steps.empty());
  // One open objective per chat; another chat is free, unless its work was stopped.
  EXPECT_EQ(adaptive_mission_start(*runtime_, kChat, "Otra cosa").error(),
            "Espera o cancela la misión activa de este chat");
  // No mission is open in "chat-2", so only the raised cancel flag can cause this refusal.
  local::agent_chat_cancel_flag(runtime_->cancellation, "chat-2")->store(true);
  EXPECT_EQ(adaptive_mission_start(*runtime_, "chat-2", "Otra cosa").error(),
            "Turno cancelado antes de iniciar misión");

  // The start is in the journal on disk.
  const json journal = json::parse(testing::read_file(private_.path() / "agent-r7.json"));
  bool recorded = false;
  // Any one event may match, whatever its place in the journal. The details are compared as a
  // whole object, so an added or missing key would fail the test.
  for (const auto& event : journal["events"]) {
    recorded |= event["safe_details"] ==
                json{{"adaptive", true}, {"authority", "NATIVE_GRANTS_UNCHANGED"}, {"mission_id", *started}};
  }
  EXPECT_TRUE(recorded);
}

TEST_F(ToolStepsTest, ObservationsBecomeChainedStagesRefreshedInPlace) {
  // This operation is submitted before the mission exists and the clock is then set anew, so the
  // two carry different times. The mission must refuse it, since work done earlier proves nothing
  // about this objective.
  auto early = flow_control::agent_submit_proposal(*runtime_, kChat, agent::Proposal{"search", "", "", "needle"});
  ASSERT_TRUE(early.has_value());
  clock_->set(1'000'500);
  auto started = adaptive_mission_start(*runtime_, kChat, "Corrige las notas");
  ASSERT_TRUE(started.has_value());
  EXPECT_EQ(adaptive_mission_record_observation(*runtime_, kChat, *started, early->id).error(),
            "La operación precede al objetivo; no acredita esta misión");

  auto write =
      flow_control::agent_submit_proposal(*runtime_, kChat, agent::Proposal{"write_file", "notes.txt", "x\n", ""});
  auto read = flow_control::agent_submit_proposal(*runtime_, kChat, agent::Proposal{"read_file", "notes.txt", "", ""});
  ASSERT_TRUE(write.has_value() && read.has_value());
  // The write is observed twice, around the read. Three observations give two stages, because an
  // operation that already has a stage updates it and does not append another.
  for (const auto* id : {&write->id, &read->id, &write->id}) {
    ASSERT_TRUE(adaptive_mission_record_observation(*runtime_, kChat, *started, *id).has_value());
  }
  auto mission = flow_control::mission_get(*runtime_, kChat, *started);
  ASSERT_EQ(mission->steps.size(), 2u);
  EXPECT_EQ(mission->steps[0].id, "observed-1");
  EXPECT_EQ(mission->steps[0].status, "PENDING");
  EXPECT_EQ(mission->steps[1].id, "observed-2");
  // Each new stage depends on the one before it: the read was observed second, so it waits on
  // "observed-1".
  EXPECT_EQ(mission->steps[1].dependencies, (std::vector<std::string>{"observed-1"}));
  EXPECT_EQ(mission->steps[1].operation, read->id);

  // The user decides; observing the write again refreshes its stage.
  ASSERT_TRUE(flow_control::agent_decide_operation(*runtime_, kChat, write->id, "deny").has_value());
  // The stage takes the operation's current status when it is observed again. It keeps its index
  // and id, so the dependency of "observed-2" stays valid.
  ASSERT_TRUE(adaptive_mission_record_observation(*runtime_, kChat, *started, write->id).has_value());
  EXPECT_EQ(flow_control::mission_get(*runtime_, kChat, *started)->steps[0].status, "DENIED");

  const std::vector<std::pair<std::string, std::string>> refused = {
      {"op-0-99", "Operación nativa inexistente en este chat"},
  };
  for (const auto& [id, error] : refused) {
    EXPECT_EQ(adaptive_mission_record_observation(*runtime_, kChat, *started, id).error(), error);
  }
  // The operation is real and belongs to the chat, so the unknown mission id alone causes this
  // error.
  EXPECT_EQ(adaptive_mission_record_observation(*runtime_, kChat, "mission-0-0", read->id).error(),
            "Misión adaptativa inexistente");
  // Neither the operation nor the mission belongs to "chat-2"; the error names the operation, so
  // that lookup is reported first.
  EXPECT_EQ(adaptive_mission_record_observation(*runtime_, "chat-2", *started, read->id).error(),
            "Operación nativa inexistente en este chat");
  {
    // The status is set directly in the journal, under its lock. The inner block ends the lock's
    // life before the next call uses the same runtime.
    auto state = runtime_->journal_state.lock();
    for (auto& candidate : state->journal.missions) {
      if (candidate.id == *started) candidate.status = "COMPLETED";
    }
  }
  // The read already has a stage, yet it is refused too: a finished mission accepts no refresh,
  // just as it accepts no new stage.
  EXPECT_EQ(adaptive_mission_record_observation(*runtime_, kChat, *started, read->id).error(),
            "Traza adaptativa terminal; no se ampliará");
}

TEST_F(ToolStepsTest, OnlyReadyPlanMissionsLinkToTheRunningObjective) {
  auto started = adaptive_mission_start(*runtime_, kChat, "Corrige las notas");
  ASSERT_TRUE(started.has_value());
  agent::MissionStep step;
  step.id = "read";
  step.proposal = agent::Proposal{"read_file", "notes.txt", "", ""};
  // The plan is created in the same chat while the adaptive mission is open, so the limit of one
  // open objective does not stop plan missions.
  auto plan = flow_control::mission_create_from_plan(*runtime_, kChat, "Leer", {step}, {});
  ASSERT_TRUE(plan.has_value()) << plan.error();

  // The order of the checks shows in the errors. An adaptive mission given as its own child fails
  // as a child first; a plan given as its own parent passes that check and is then reported as
  // circular. With a valid child and an unknown parent, the missing objective is named.
  EXPECT_EQ(adaptive_mission_link_child(*runtime_, kChat, *started, *started).error(), "Misión hija inválida");
  EXPECT_EQ(adaptive_mission_link_child(*runtime_, kChat, plan->id, plan->id).error(), "Dependencia circular");
  EXPECT_EQ(adaptive_mission_link_child(*runtime_, kChat, "mission-0-0", plan->id).error(), "Objetivo activo ausente");
  // The child is looked up in the calling chat, so a plan of another chat counts as invalid.
  EXPECT_EQ(adaptive_mission_link_child(*runtime_, "chat-2", *started, plan->id).error(), "Misión hija inválida");
  // Linking is idempotent: the second call succeeds and the list still holds the plan once.
  for (int twice = 0; twice < 2; ++twice) {
    ASSERT_TRUE(adaptive_mission_link_child(*runtime_, kChat, *started, plan->id).has_value());
  }
  EXPECT_EQ(flow_control::mission_get(*runtime_, kChat, *started)->children, (std::vector<std::string>{plan->id}));
}

TEST_F(ToolStepsTest, RefusedAdaptiveStartEndsAMissionTurnButOnlyBlocksAProposal) {
  // This mission stays open in the chat, so the implicit start made by either tool below is
  // refused.
  ASSERT_TRUE(adaptive_mission_start(*runtime_, kChat, "Objetivo de otro turno").has_value());
  auto step = context();
  // The operation tool returns the refusal as an ordinary result with status BLOCKED, which lets
  // the turn go on. No observation is recorded for it.
  const auto proposal =
      run_operation_tool(step, json{{"capability", "search"}, {"path", ""}, {"query", "needle"}, {"text", ""}});
  ASSERT_TRUE(proposal.has_value());
  EXPECT_EQ(*proposal, (json{{"error", "Espera o cancela la misión activa de este chat"}, {"status", "BLOCKED"}}));
  EXPECT_TRUE(observations_.empty());

  // The mission tool returns the same message as an error, which ends the turn. The step list is
  // empty, but the error is that of the open mission, so the start is tried before the steps are
  // judged.
  const auto mission = run_mission_tool(step, json{{"objective", "x"}, {"steps", json::array()}});
  ASSERT_FALSE(mission.has_value());
  EXPECT_EQ(mission.error(), "Espera o cancela la misión activa de este chat");
  // A refused start must not leave a mission id behind for the turn's later tools.
  EXPECT_FALSE(adaptive_mission_.has_value());
}

}  // namespace
}  // namespace kavro::vertex
