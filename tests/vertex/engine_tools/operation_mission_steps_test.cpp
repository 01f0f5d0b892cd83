// Operation proposals and missions from the turn, against the real permission engine on a real
// authorised folder: what waits for approval stops the turn after the batch, what a grant covers
// completes at once, events leave in the order announcement, step, plan.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/digest.hpp"
#include "flow_control/adaptive_missions.hpp"
#include "vertex/engine_tools/operation_records.hpp"
#include "vertex/engine_tools/tool_steps_fixture.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;

// Drives the operation and mission tools of a turn and checks four outcomes: the answer given to
// the model, the events sent, the recorded observations, and whether the turn must stop for
// approval. A proposal is read first, then announced, then either refused or recorded as an
// operation; a mission answers with its operation results and sends no events in the case that
// checks them. Both tools hang their work on one adaptive mission per turn, held in
// adaptive_mission_. Tests that call a tool twice reuse one step context, so state left by the
// first call shapes the second.
json plan_item(const std::string& content, const std::string& status) {
  return json{{"content", content}, {"detail", ""}, {"status", status}};
}

// Builds a proposal with exactly the four keys that the tool accepts, all strings. Unused ones are
// passed as empty strings, not left out.
json proposal(const std::string& capability, const std::string& path, const std::string& text,
              const std::string& query) {
  return json{{"capability", capability}, {"path", path}, {"query", query}, {"text", text}};
}

// Counts the journal's missions flagged adaptive. It tells whether a second operation reused the
// turn's mission or started another, which adaptive_mission_ alone would not show.
std::size_t adaptive_missions(flow_control::AgentRuntime& runtime) {
  std::size_t count = 0;
  for (const auto& mission : runtime.journal_state.lock()->journal.missions) count += mission.adaptive ? 1 : 0;
  return count;
}

TEST_F(ToolStepsTest, UnreadableProposalsAreBlockedBeforeAnythingHappens) {
  // The four inputs are null, a bare number, a complete proposal with an extra grant key, and an
  // object whose capability is a number. The third matters most: its four normal keys are well
  // formed, so the added key alone has to block it.
  const std::vector<json> cases = {
      nullptr,
      json(5),
      json{{"capability", "read_file"}, {"path", "notes.txt"}, {"text", ""}, {"query", ""}, {"grant", "FullControl"}},
      json{{"capability", 7}},
  };
  for (const auto& args : cases) {
    auto step = context();
    const auto answer = run_operation_tool(step, args);
    ASSERT_TRUE(answer.has_value()) << args.dump();
    EXPECT_EQ(*answer,
              (json{{"error", "Propuesta inválida: no se conceden permisos desde el modelo"}, {"status", "BLOCKED"}}))
        << args.dump();
  }
  // Silence here shows that the shape is checked before the announcement. A readable proposal with
  // an unknown capability, such as format_disk further down, does leave an announcement behind.
  EXPECT_TRUE(events_.messages().empty());
  EXPECT_FALSE(adaptive_mission_.has_value());
  EXPECT_TRUE(observations_.empty());
  EXPECT_EQ(runtime_->journal_state.lock()->journal.operations.size(), 0u);
}

TEST_F(ToolStepsTest, PendingWriteWaitsForApprovalAndIsNarratedInOrder) {
  // The in-progress item is what makes a plan event follow the step event. Without such an item
  // the sequence would end after announcement and step, as in the next test.
  set_plan(json{plan_item("Corregir notas", "in_progress"), plan_item("Comprobar", "pending")});
  auto step = context();
  const auto answer = run_operation_tool(step, proposal("write_file", "notes.txt", "gamma\n", ""));
  ASSERT_TRUE(answer.has_value());
  ASSERT_EQ(observations_.size(), 1u);
  const agent::Operation& operation = observations_[0];
  EXPECT_EQ(operation.status.text(), "PENDING");
  EXPECT_EQ(*answer, (json{{"operation_id", operation.id}, {"result", nullptr}, {"status", "PENDING"}}));
  EXPECT_TRUE(approval_pending_);
  // The proposal would replace the content with gamma, yet both original lines are still there: a
  // pending write has not touched the disk.
  EXPECT_EQ(testing::read_file(work_ / "notes.txt"), "alpha\nbeta needle\n");

  const std::string waiting = "Pedí tu autorización para escribir · notes.txt. No se ejecuta hasta que respondas.";
  // Expected form of the active plan item once the operation is attached: PENDING becomes the
  // public status waiting, and ops_total counts one operation. The second item must come back
  // without ops or ops_total, since the work belongs to the step in progress.
  json counted = plan_item("Corregir notas", "in_progress");
  counted["ops"] = json::array({json{{"status", "waiting"}, {"text", "Escribir notes.txt"}}});
  counted["ops_total"] = 1;
  // The whole list is compared, so both the order and the number of events are fixed. The
  // announcement carries no operation_id, because it goes out before the operation exists; the
  // step event does.
  const std::vector<json> expected = {
      json{{"capability", "write_file"},
           {"kind", "status"},
           {"stage", "Guardaré este documento con los resultados observados y comprobaré su escritura: notes.txt."}},
      json{{"kind", "step"}, {"operation_id", operation.id}, {"operation_status", "PENDING"}, {"stage", waiting}},
      json{{"plan", {counted, plan_item("Comprobar", "pending")}}},
  };
  EXPECT_EQ(events_.messages(), expected);
  // Public progress keeps the same sentence as the step event under other key names: operation,
  // status and text in place of operation_id, operation_status and stage.
  EXPECT_EQ(public_progress_,
            (std::vector<json>{json{{"operation", operation.id}, {"status", "PENDING"}, {"text", waiting}}}));

  // The turn's adaptive mission was started for this proposal, with the user's message.
  ASSERT_TRUE(adaptive_mission_.has_value());
  auto mission = flow_control::mission_get(*runtime_, kChat, *adaptive_mission_);
  ASSERT_TRUE(mission.has_value()) << mission.error();
  EXPECT_TRUE(mission->adaptive);
  EXPECT_EQ(mission->objective, user_message_);
}

TEST_F(ToolStepsTest, CoveredOperationsCompleteAtOnceAndReuseTheAdaptiveMission) {
  auto step = context();
  // The word needle occurs once in notes.txt, on its second line, hence a single match. A search
  // answer carries its result directly, unlike the inspection below.
  const auto search = run_operation_tool(step, proposal("search", "", "", "needle"));
  ASSERT_TRUE(search.has_value());
  EXPECT_EQ((*search)["status"], "COMPLETED");
  EXPECT_EQ((*search)["result"]["matches"].size(), 1u);
  ASSERT_TRUE(adaptive_mission_.has_value());
  // Copied by value so that the id can still be compared after the second call, which could have
  // replaced adaptive_mission_.
  const std::string first_mission = *adaptive_mission_;

  const auto inspection = run_operation_tool(step, proposal("inspect_project", "", "", ""));
  ASSERT_TRUE(inspection.has_value());
  ASSERT_EQ(observations_.size(), 2u);
  // The observation keeps the full inspection result, while the model gets a receipt built from
  // its serialised text. This project is small enough for the excerpt to equal the whole; the cut
  // at 10,000 characters is tested with the operation records.
  const std::string whole = observations_[1].result->dump();
  EXPECT_EQ((*inspection)["status"], "COMPLETED");
  EXPECT_EQ(
      (*inspection)["result"],
      (json{{"coverage", "BOUNDED_NATIVE_RECEIPT_EXCERPT"},
            {"next_action",
             "Read only the relevant files by their actual observed paths; the full receipt remains in the journal"},
            {"result_excerpt", whole},
            {"result_sha256", common::sha256_hex(whole)}}));

  EXPECT_FALSE(approval_pending_);
  EXPECT_EQ(adaptive_mission_, first_mission);
  EXPECT_EQ(adaptive_missions(*runtime_), 1u);
  // No plan step is in progress, so no plan event: announcement and step for each operation.
  const auto sent = events_.messages();
  ASSERT_EQ(sent.size(), 4u);
  const std::vector<std::pair<std::string, std::string>> stages = {
      {"status", "Ejecutaré esta capacidad dentro del alcance autorizado y comprobaré su resultado."},
      {"step",
       "La acción sobre search terminó con resultado observado; la contrastaré con los criterios de la misión."},
      {"status", "Inspeccionaré el proyecto para relacionar su estructura con los requisitos de la misión."},
      {"step", "Inspección registrada. La usaré junto con las lecturas para delimitar el cambio."},
  };
  // Checks the order by position: the two events of the search must both come before the two of
  // the inspection.
  for (std::size_t i = 0; i < stages.size(); ++i) {
    EXPECT_EQ(sent[i]["kind"], stages[i].first) << i;
    EXPECT_EQ(sent[i]["stage"], stages[i].second) << i;
  }
}

TEST_F(ToolStepsTest, RefusedProposalsAreAnsweredBlockedAfterTheAnnouncement) {
  auto step = context();
  const auto refused = run_operation_tool(step, proposal("format_disk", "", "", ""));
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(*refused, (json{{"error", "Capacidad no autorizada"}, {"status", "BLOCKED"}}));
  // The same context is used after a refusal, which shows that a blocked proposal does not spoil
  // the turn. Reading a page is not covered by the grant, so this one waits.
  const auto page = run_operation_tool(step, proposal("web_read", "", "", "https://example.org/a"));
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ((*page)["status"], "PENDING");
  const auto sent = events_.messages();
  // Three events for two proposals: format_disk gets its announcement and no step, web_read gets
  // both. The refusal is likewise missing from the observations, which hold one entry.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0]["capability"], "format_disk");
  EXPECT_EQ(sent[1], (json{{"capability", "web_read"}, {"kind", "status"}, {"stage", "Leyendo la fuente"}}));
  EXPECT_EQ(sent[2]["kind"], "step");
  ASSERT_EQ(observations_.size(), 1u);
  EXPECT_TRUE(approval_pending_);
}

TEST_F(ToolStepsTest, UndeliveredEventsDoNotStopTheOperation) {
  // From here the event channel reports failure. The operation must still complete, be observed
  // and enter the public progress, so a failed send may not be turned into an early return.
  events_.refuse("canal cerrado");
  auto step = context();
  const auto answer = run_operation_tool(step, proposal("read_file", "notes.txt", "", ""));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ((*answer)["status"], "COMPLETED");
  EXPECT_EQ(observations_.size(), 1u);
  EXPECT_EQ(public_progress_.size(), 1u);
}

json mission_args(const json& steps) { return json{{"objective", "Corregir las notas"}, {"steps", steps}}; }

// Builds one mission step. Dependencies must be a JSON array of step ids; a braced single string
// such as {"write"} converts to a one-element array, and no dependencies is written json::array().
json stage(const std::string& id, const json& dependencies, const json& proposal_value) {
  return json{{"dependencies", dependencies}, {"id", id}, {"proposal", proposal_value}};
}

TEST_F(ToolStepsTest, MissionWaitingForApprovalStopsTheTurnAfterTheBatch) {
  auto step = context();
  // The read depends on the write, so the approval that the write needs holds back both steps.
  const auto answer = run_mission_tool(
      step, mission_args(json{stage("write", json::array(), proposal("write_file", "notes.txt", "gamma\n", "")),
                              stage("check", {"write"}, proposal("read_file", "notes.txt", "", ""))}));
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_TRUE(approval_pending_);
  EXPECT_EQ((*answer)["mission"]["status"], "WAITING_APPROVAL");
  EXPECT_EQ((*answer)["objective_verification"],
            "ONLY_DECLARED_DETERMINISTIC_STEPS; final semantic outcome requires observed evidence");
  // One observation for two steps: the read has no operation yet, because the write it depends on
  // is still pending.
  ASSERT_EQ(observations_.size(), 1u);
  EXPECT_EQ(observations_[0].status.text(), "PENDING");
  const json& results = (*answer)["observed_operation_results"];
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]["operation_id"], observations_[0].id);
  EXPECT_EQ(results[0]["status"], "PENDING");
  for (const char* key : {"attempts", "control_events", "children"})
    EXPECT_TRUE((*answer)["mission"].contains(key)) << key;

  // The new mission is a child of the turn's adaptive mission.
  ASSERT_TRUE(adaptive_mission_.has_value());
  auto adaptive = flow_control::mission_get(*runtime_, kChat, *adaptive_mission_);
  ASSERT_TRUE(adaptive.has_value());
  EXPECT_EQ(adaptive->children, (std::vector<std::string>{(*answer)["mission"]["id"].get<std::string>()}));
  // The mission tool sends nothing, even though one of its operations waits for approval. Contrast
  // the single proposal, which sends an announcement and a step.
  EXPECT_TRUE(events_.messages().empty());
}

TEST_F(ToolStepsTest, CoveredMissionCompletesWithoutStoppingTheTurn) {
  auto step = context();
  const auto answer =
      run_mission_tool(step, mission_args(json{stage("find", json::array(), proposal("search", "", "", "needle")),
                                               stage("read", {"find"}, proposal("read_file", "notes.txt", "", ""))}));
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_FALSE(approval_pending_);
  EXPECT_EQ((*answer)["mission"]["status"], "COMPLETED");
  const json& results = (*answer)["observed_operation_results"];
  ASSERT_EQ(results.size(), 2u);
  // Results follow the order of execution, which the dependency fixes: the search has to finish
  // before the read can start.
  EXPECT_EQ(results[0]["capability"], "search");
  EXPECT_EQ(results[1]["capability"], "read_file");
  EXPECT_EQ(results[1]["coverage"], "FULL_SERIALIZED_RESULT");
  ASSERT_EQ(observations_.size(), 2u);

  // Collecting the same mission again adds nothing twice.
  auto mission = flow_control::mission_get(*runtime_, kChat, (*answer)["mission"]["id"].get<std::string>());
  ASSERT_TRUE(mission.has_value());
  ASSERT_TRUE(native_operations_check(*runtime_, kChat, std::nullopt, *mission, observations_).has_value());
  EXPECT_EQ(observations_.size(), 2u);
}

TEST_F(ToolStepsTest, MissionAnswerGivesTheFirstSixteenOperationsInJournalOrder) {
  // Twenty steps are chained, s1 on s0 up to s19 on s18. The chain forces one execution order, so
  // the journal order compared at the end is predictable.
  json steps = json::array();
  for (int i = 0; i < 20; ++i) {
    const json dependencies = i == 0 ? json::array() : json::array({"s" + std::to_string(i - 1)});
    steps.push_back(stage("s" + std::to_string(i), dependencies, proposal("search", "", "", "needle")));
  }
  auto step = context();
  const auto answer = run_mission_tool(step, mission_args(steps));
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ((*answer)["mission"]["status"], "COMPLETED");
  // The cap applies to the answer, not to the work: all 20 operations run and are observed, but
  // the answer lists those at positions 0 to 15 and omits the last four.
  ASSERT_EQ(observations_.size(), 20u);
  const json& results = (*answer)["observed_operation_results"];
  ASSERT_EQ(results.size(), 16u);
  for (std::size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i]["operation_id"], observations_[i].id) << i;
}

TEST_F(ToolStepsTest, RefusedMissionsAreAnsweredBlocked) {
  auto step = context();
  // The arguments have an unknown extra key as well as an empty step list, and the refusal comes
  // back as a BLOCKED answer, not as an error that ends the turn.
  const auto unreadable = run_mission_tool(step, json{{"objective", "x"}, {"steps", json::array()}, {"extra", 1}});
  ASSERT_TRUE(unreadable.has_value());
  EXPECT_EQ(*unreadable, (json{{"error", "Plan inválido"}, {"status", "BLOCKED"}}));
  // The adaptive mission is started before the arguments are read.
  ASSERT_TRUE(adaptive_mission_.has_value());

  // The step depends on an id that no step declares. That shares its message with a real cycle,
  // and the check covers the whole plan before anything is dispatched.
  const auto cycle =
      run_mission_tool(step, mission_args(json{stage("a", {"missing"}, proposal("search", "", "", "needle"))}));
  ASSERT_TRUE(cycle.has_value());
  EXPECT_EQ(*cycle, (json{{"error", "Dependencia inexistente o ciclo; no se despachó ninguna operación"},
                          {"status", "BLOCKED"}}));
  auto adaptive = flow_control::mission_get(*runtime_, kChat, *adaptive_mission_);
  ASSERT_TRUE(adaptive.has_value());
  // A refused mission must not be attached to the adaptive one, which stays in place with no
  // children.
  EXPECT_TRUE(adaptive->children.empty());
  EXPECT_TRUE(observations_.empty());
  EXPECT_FALSE(approval_pending_);
}

TEST_F(ToolStepsTest, RefusedAdaptiveStartEndsAMissionTurnButOnlyBlocksAProposal) {
  // Started directly on the runtime, so the chat has an active mission that this turn does not
  // own. The turn's own start is then refused in both calls below.
  ASSERT_TRUE(flow_control::adaptive_mission_start(*runtime_, kChat, "Objetivo de otro turno").has_value());
  auto step = context();
  // The local variable hides the proposal helper, even within its own initialiser, so the
  // arguments are spelled out as JSON here.
  const auto proposal =
      run_operation_tool(step, json{{"capability", "search"}, {"path", ""}, {"query", "needle"}, {"text", ""}});
  ASSERT_TRUE(proposal.has_value());
  EXPECT_EQ(*proposal, (json{{"error", "Espera o cancela la misión activa de este chat"}, {"status", "BLOCKED"}}));
  EXPECT_TRUE(observations_.empty());

  // The same refusal takes another route: the proposal tool wraps it in a BLOCKED answer that the
  // model can read, while the mission tool returns it as an error and has no answer at all.
  const auto mission = run_mission_tool(step, json{{"objective", "x"}, {"steps", json::array()}});
  ASSERT_FALSE(mission.has_value());
  EXPECT_EQ(mission.error(), "Espera o cancela la misión activa de este chat");
  EXPECT_FALSE(adaptive_mission_.has_value());
}

}  // namespace
}  // namespace kavro::vertex
