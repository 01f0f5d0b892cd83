// Adaptive missions on a real runtime with its journal in a real private folder: start and the
// one objective per chat, observations and inputs, closing against the native evidence,
// resuming after a restart, child missions and managed reports standing for the result.
#include "flow_control/adaptive_missions.hpp"
#include "flow_control/adaptive_evidence.hpp"
#include "flow_control/grants.hpp"
#include "flow_control/missions.hpp"
#include "flow_control/operations.hpp"
#include "flow_control/pinned_clock.hpp"
#include "managed_reports/managed_report.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/digest.hpp"
#include "operation_areas/operation_areas.hpp"

namespace kavro::flow_control {
namespace {

namespace fs = std::filesystem;
using agent::Mode;
using agent::Proposal;
using nlohmann::json;
using testing::TempDir;
using testing::write_file;

class AdaptiveMissionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::canonical(work_.path()).string();
    write_file(fs::path(root_) / "a.txt", "alpha\n");
    fs::create_directory(storage_);
    runtime_ = agent_journal_restore(storage_, clock_);
    runtime_->operations = operation_areas::build_operation_registry().value();
  }
  // As the folder binding does; new agent work is then admitted (clearing the stop the grant raised).
  void grant(Mode mode) {
    ASSERT_TRUE(agent_grant_permission(*runtime_, "chat-1", root_, mode).has_value());
    ASSERT_TRUE(mission_ensure_none_active(*runtime_, "chat-1").has_value());
  }
  std::string start(const std::string& objective) {
    clock_->set(clock_->unix_time_ms() + 1);
    auto id = adaptive_mission_start(*runtime_, "chat-1", objective);
    EXPECT_TRUE(id.has_value()) << id.error();
    return id.value_or("");
  }
  agent::Operation submit(Proposal proposal) {
      clock_->set(clock_->unix_time_ms() + 1);
    auto operation = agent_submit_proposal(*runtime_, "chat-1", std::move(proposal));
    EXPECT_TRUE(operation.has_value()) << operation.error();
    return operation.value_or(agent::Operation{});
  }
  void observe(const std::string& mission, const std::string& operation) {
    auto observed = adaptive_mission_record_observation(*runtime_, "chat-1", mission, operation);
    ASSERT_TRUE(observed.has_value()) << observed.error();
  }
  agent::Mission stored(const std::string& id) {
    auto state = runtime_->journal_state.lock();
    for (const auto& mission : state->journal.missions) {
      if (mission.id == id) return mission;
    }
    ADD_FAILURE() << "no mission " << id;
    return {};
  }
  std::size_t event_count() { return runtime_->journal_state.lock()->journal.events.size(); }

  TempDir private_;
  TempDir work_;
  const fs::path storage_ = private_.path() / "private-r8";
  std::string root_;
  std::shared_ptr<PinnedClock> clock_ = std::make_shared<PinnedClock>(1'000'000);
  std::shared_ptr<AgentRuntime> runtime_;
};

TEST_F(AdaptiveMissionsTest, OneObjectivePerChatAndOnlyValidObjectives) {
  const std::string invalid = "Objetivo adaptativo inválido";
  EXPECT_EQ(adaptive_mission_start(*runtime_, "chat-1", "   \n ").error(), invalid);
  EXPECT_EQ(adaptive_mission_start(*runtime_, "chat-1", std::string(16'001, 'a')).error(), invalid);
  EXPECT_EQ(adaptive_mission_start(*runtime_, "chat/1", "Resume").error(), invalid);
  EXPECT_EQ(adaptive_mission_start(*runtime_, std::string(101, 'c'), "Resume").error(), invalid);
  EXPECT_EQ(adaptive_mission_start(*runtime_, "chat-1", "usa ghp_0123456789abcdefghijklmnopqrstuvwxyz").error(), invalid);
  EXPECT_TRUE(adaptive_mission_start(*runtime_, "chat-1", std::string(16'000, 'a')).has_value());
  EXPECT_EQ(adaptive_mission_start(*runtime_, "chat-1", "Otra").error(), "Espera o cancela la misión activa de este chat");

  const std::string second = adaptive_mission_start(*runtime_, "chat-2", "  Resume el proyecto  ").value_or("");
  EXPECT_EQ(stored(second).objective, "Resume el proyecto");
  EXPECT_EQ(stored(second).status.text(), "RUNNING");
  auto closed = adaptive_mission_complete(*runtime_, "chat-2", second, "Hecho", "FAILED", std::nullopt);
  ASSERT_TRUE(closed.has_value()) << closed.error();
  EXPECT_TRUE(adaptive_mission_start(*runtime_, "chat-2", "Otra vez").has_value());

  agent_stop(*runtime_, std::string("chat-3"));
  EXPECT_EQ(adaptive_mission_start(*runtime_, "chat-3", "Resume").error(), "Turno cancelado antes de iniciar misión");
}

TEST_F(AdaptiveMissionsTest, ObservationsAndInputsAreRecordedOnce) {
  grant(Mode::Ask);
  const agent::Operation earlier = submit(Proposal{"analyze_text", "", "antes", ""});
  const std::string mission = start("Reescribe a.txt");
  EXPECT_EQ(adaptive_mission_record_observation(*runtime_, "chat-1", mission, earlier.id).error(),
            "La operación precede al objetivo; no acredita esta misión");
  EXPECT_EQ(adaptive_mission_record_observation(*runtime_, "chat-1", mission, "op-none").error(),
            "Operación nativa inexistente en este chat");
  EXPECT_EQ(adaptive_mission_record_observation(*runtime_, "chat-1", "mission-none", earlier.id).error(),
            "Misión adaptativa inexistente");

  const agent::Operation write = submit(Proposal{"write_file", "a.txt", "beta\n", ""});
  ASSERT_EQ(write.status.text(), "PENDING");
  observe(mission, write.id);
  const std::size_t events = event_count();
  observe(mission, write.id);  // unchanged: nothing saved, no event
  EXPECT_EQ(event_count(), events);
  ASSERT_TRUE(agent_decide_operation(*runtime_, "chat-1", write.id, "approve").has_value());
  const std::size_t decided = event_count();
  observe(mission, write.id);
  EXPECT_EQ(event_count(), decided + 1);
  const agent::Operation read = submit(Proposal{"read_file", "a.txt", "", ""});
  observe(mission, read.id);
  const auto steps = stored(mission).steps;
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].id, "observed-1");
  EXPECT_EQ(steps[0].status.text(), "COMPLETED");
  EXPECT_TRUE(steps[0].dependencies.empty());
  EXPECT_EQ(steps[1].id, "observed-2");
  EXPECT_EQ(steps[1].dependencies, std::vector<std::string>{"observed-1"});
  EXPECT_EQ(steps[1].operation, read.id);

  const std::string upper(64, 'A');
  const std::string lower(64, 'b');
  const std::vector<std::string> twice = {upper, lower, upper};
  ASSERT_TRUE(adaptive_mission_record_input(*runtime_, "chat-1", mission, twice).has_value());
  ASSERT_TRUE(adaptive_mission_record_input(*runtime_, "chat-1", mission, std::vector<std::string>{lower}).has_value());
  EXPECT_EQ(stored(mission).input_sha256, (std::vector<std::string>{upper, lower}));
  EXPECT_EQ(adaptive_mission_record_input(*runtime_, "chat-1", mission, std::vector<std::string>(7, lower)).error(),
            "Recibo de entrada inválido");
  EXPECT_EQ(adaptive_mission_record_input(*runtime_, "chat-1", mission, std::vector<std::string>{std::string(63, 'a')}).error(),
            "Recibo de entrada inválido");

  // The 129th distinct operation is refused.
  {
    auto state = runtime_->journal_state.lock();
    for (int i = 0; i < 127; ++i) {
      agent::Operation extra = read;
      extra.id = "op-extra-" + std::to_string(i);
      state->journal.operations.push_back(extra);
    }
  }
  for (int i = 0; i < 126; ++i) observe(mission, "op-extra-" + std::to_string(i));
  EXPECT_EQ(stored(mission).steps.size(), 128u);
  EXPECT_EQ(adaptive_mission_record_observation(*runtime_, "chat-1", mission, "op-extra-126").error(),
            "Límite de observaciones adaptativas alcanzado");
  ASSERT_TRUE(adaptive_mission_complete(*runtime_, "chat-1", mission, "x", "CANCELLED", std::nullopt).has_value());
  EXPECT_EQ(adaptive_mission_record_observation(*runtime_, "chat-1", mission, "op-extra-126").error(),
            "Traza adaptativa terminal; no se ampliará");
  EXPECT_EQ(adaptive_mission_record_input(*runtime_, "chat-1", mission, std::vector<std::string>{upper}).error(),
            "Misión activa inexistente");
}

TEST_F(AdaptiveMissionsTest, ClosingAsCompletedNeedsNativeEvidence) {
  grant(Mode::Automatic);
  const std::string mission = start("Corrige a.txt");
  auto partial = adaptive_mission_complete(*runtime_, "chat-1", mission, "Listo", "COMPLETED", std::string("razón"));
  ASSERT_TRUE(partial.has_value()) << partial.error();
  EXPECT_EQ(partial->status.text(), "PARTIAL");
  EXPECT_EQ(partial->error, "Objetivo sin evidencia nativa completa: falta corrección escrita con checkpoint y readback. "
                            "La comprobación léxica no sustituye la aceptación semántica del resultado.");
  EXPECT_EQ(partial->final_response, "Listo");
  EXPECT_EQ(stored(mission), *partial);

  // Resumed, the correction written and observed: the close is accepted with its reason.
  ASSERT_EQ(adaptive_mission_resume(*runtime_, "chat-1", mission).value_or(""), mission);
  const agent::Operation fix = submit(Proposal{"write_file", "a.txt", "alpha fixed\n", ""});
  ASSERT_EQ(fix.status.text(), "COMPLETED");
  observe(mission, fix.id);
  {
    // A task approval granted for this mission goes with a close other than waiting for approval.
    auto state = runtime_->journal_state.lock();
    state->explicit_permissions.push_back({std::nullopt, "chat-1", mission, "write_file", "b.txt", "", std::nullopt, 9'999'999});
  }
  auto waiting = adaptive_mission_complete(*runtime_, "chat-1", mission, "Espera", "WAITING_APPROVAL", std::nullopt);
  ASSERT_TRUE(waiting.has_value()) << waiting.error();
  EXPECT_EQ(runtime_->journal_state.lock()->explicit_permissions.size(), 1u);
  auto review = adaptive_mission_trace_review(*runtime_, "chat-1", mission, "Listo");
  ASSERT_TRUE(review.has_value()) << review.error();
  EXPECT_TRUE(review->empty());
  auto done = adaptive_mission_complete(*runtime_, "chat-1", mission, "Listo", "COMPLETED", std::string("razón"));
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_EQ(done->status.text(), "COMPLETED");
  EXPECT_EQ(done->error, "razón");
  EXPECT_TRUE(runtime_->journal_state.lock()->explicit_permissions.empty());
  const json close_event = runtime_->journal_state.lock()->journal.events.back().get();
  EXPECT_EQ(close_event["execution_status"], "COMPLETED");
  EXPECT_EQ(close_event["safe_details"], (json{{"adaptive", true},
                                               {"completion_basis", "OBSERVED_NATIVE_OPERATIONS"},
                                               {"mission_id", mission},
                                               {"semantic_objective_acceptance", "NOT_INDEPENDENTLY_ATTESTED"}}));

  EXPECT_EQ(adaptive_mission_complete(*runtime_, "chat-1", mission, "Otra", "PARTIAL", std::nullopt).error(),
            "Traza adaptativa terminal; no se reabrirá");
  EXPECT_EQ(adaptive_mission_complete(*runtime_, "chat-1", mission, "x", "DONE", std::nullopt).error(),
            "Estado adaptativo inválido");
  EXPECT_EQ(adaptive_mission_complete(*runtime_, "chat-1", mission, std::string(262'145, 'a'), "PARTIAL", std::nullopt).error(),
            "Respuesta adaptativa sensible o fuera de límites");
  EXPECT_EQ(adaptive_mission_complete(*runtime_, "chat-1", mission, "x", "PARTIAL", std::string(8'001, 'r')).error(),
            "Respuesta adaptativa sensible o fuera de límites");
}

TEST_F(AdaptiveMissionsTest, AMissionTerminalInMemoryStopsBeingTheActiveObjectiveEvenWhenItsCloseIsNotSaved) {
  const std::string mission = start("Resume");
  fs::create_directories(storage_ / "agent-r7.pending" / "held");  // the next save cannot write its file
  auto closed = adaptive_mission_complete(*runtime_, "chat-1", mission, "x", "FAILED", std::nullopt);
  ASSERT_FALSE(closed.has_value());
  fs::remove_all(storage_ / "agent-r7.pending");
  EXPECT_TRUE(adaptive_mission_start(*runtime_, "chat-1", "Otra").has_value());
}

TEST_F(AdaptiveMissionsTest, AResumeAfterARestartNeedsTheSameFolderAgain) {
  grant(Mode::Automatic);
  const std::string writing = start("Reescribe a.txt");
  observe(writing, submit(Proposal{"write_file", "a.txt", "beta\n", ""}).id);
  ASSERT_TRUE(adaptive_mission_complete(*runtime_, "chat-1", writing, "", "WAITING_APPROVAL", std::nullopt).has_value());
  const std::string reading = adaptive_mission_start(*runtime_, "chat-1", "Resume el texto").value_or("");
  observe(reading, submit(Proposal{"analyze_text", "", "texto", ""}).id);

  runtime_ = agent_journal_restore(storage_, clock_);
  runtime_->operations = operation_areas::build_operation_registry().value();
  EXPECT_EQ(stored(reading).status.text(), "WAITING_DEPENDENCY");
  EXPECT_EQ(adaptive_mission_resume(*runtime_, "chat-1", writing).error(),
            "Vuelve a conceder la misma carpeta antes de reanudar; no se restauraron permisos");
  EXPECT_EQ(adaptive_mission_resume(*runtime_, "chat-1", reading).value_or(""), reading);
  EXPECT_EQ(adaptive_mission_resume(*runtime_, "chat-1", writing).error(), "Otra misión de este chat está activa");
  ASSERT_TRUE(adaptive_mission_complete(*runtime_, "chat-1", reading, "Resumen", "COMPLETED", std::nullopt).has_value());

  grant(Mode::Ask);
  EXPECT_EQ(adaptive_mission_resume(*runtime_, "chat-1", writing).value_or(""), writing);
  const json resumed = runtime_->journal_state.lock()->journal.events.back().get();
  EXPECT_EQ(resumed["safe_details"],
            (json{{"adaptive", true}, {"grants_restored", 0}, {"mission_id", writing}, {"operations_replayed", 0}, {"resumed", true}}));
  EXPECT_EQ(adaptive_mission_resume(*runtime_, "chat-1", reading).error(), "Otra misión de este chat está activa");
}

TEST_F(AdaptiveMissionsTest, ChildMissionsHoldTheCloseUntilTheyAreDone) {
  const std::string objective = start("Resume el texto");
  agent::MissionStep step;
  step.id = "a";
  step.proposal = Proposal{"analyze_text", "", "uno", ""};
  auto child = mission_create_from_plan(*runtime_, "chat-1", "Contar", {step}, {});
  ASSERT_TRUE(child.has_value()) << child.error();
  ASSERT_TRUE(adaptive_mission_link_child(*runtime_, "chat-1", objective, child->id).has_value());
  ASSERT_TRUE(adaptive_mission_link_child(*runtime_, "chat-1", objective, child->id).has_value());
  EXPECT_EQ(stored(objective).children, std::vector<std::string>{child->id});
  EXPECT_EQ(adaptive_mission_link_child(*runtime_, "chat-1", objective, objective).error(), "Misión hija inválida");
  EXPECT_EQ(adaptive_mission_link_child(*runtime_, "chat-1", "mission-none", child->id).error(), "Objetivo activo ausente");
  auto children = adaptive_mission_children(*runtime_, "chat-1", objective);
  ASSERT_TRUE(children.has_value()) << children.error();
  ASSERT_EQ(children->size(), 1u);
  EXPECT_EQ(children->front().status.text(), "READY");
  EXPECT_EQ(adaptive_mission_children(*runtime_, "chat-1", "mission-none").error(), "Objetivo ausente");

  auto review = adaptive_mission_trace_review(*runtime_, "chat-1", objective, "Resumen");
  ASSERT_TRUE(review.has_value()) << review.error();
  EXPECT_EQ(*review, std::vector<std::string>{"misión dependiente " + child->id + " sigue READY"});

  // A child that is gone fails the review, and is one more gap at close.
  std::erase_if(runtime_->journal_state.lock()->journal.missions, [&](const agent::Mission& m) { return m.id == child->id; });
  EXPECT_EQ(adaptive_mission_trace_review(*runtime_, "chat-1", objective, "Resumen").error(), "Misión hija ausente");
  auto closed = adaptive_mission_complete(*runtime_, "chat-1", objective, "Resumen", "COMPLETED", std::nullopt);
  ASSERT_TRUE(closed.has_value()) << closed.error();
  EXPECT_EQ(closed->status.text(), "PARTIAL");
  EXPECT_NE(closed->error->find(std::string(kGapChildMission)), std::string::npos) << *closed->error;
}

TEST_F(AdaptiveMissionsTest, AManagedReportStandsForTheResultUnlessASpecificFileWasAsked) {
  const std::string text = "# Informe\n\nTodo en orden.\n";
  ASSERT_TRUE(managed_reports::managed_report_write(storage_, "chat-1", text).has_value());

  const std::string specific = start("Guarda el informe en resumen.pdf");
  EXPECT_EQ(adaptive_mission_check_requested_file(*runtime_, "chat-1", specific, storage_, text).error(),
            "Un resultado administrado no sustituye el archivo específico solicitado");
  ASSERT_TRUE(adaptive_mission_complete(*runtime_, "chat-1", specific, text, "FAILED", std::nullopt).has_value());

  const std::string mission = start("Guarda el informe");
  EXPECT_FALSE(adaptive_mission_check_requested_file(*runtime_, "chat-1", mission, storage_, "otro texto").has_value());
  ASSERT_TRUE(adaptive_mission_check_requested_file(*runtime_, "chat-1", mission, storage_, text).has_value());
  // The receipt counts only for a final answer that is the report itself.
  auto other_answer = adaptive_mission_trace_review(*runtime_, "chat-1", mission, "Otro resumen");
  EXPECT_EQ(*other_answer, std::vector<std::string>{std::string(kGapWrittenReport)});
  auto closed = adaptive_mission_complete(*runtime_, "chat-1", mission, text, "COMPLETED", std::nullopt);
  ASSERT_TRUE(closed.has_value()) << closed.error();
  EXPECT_EQ(closed->status.text(), "COMPLETED") << closed->error.value_or("");

  EXPECT_TRUE(objective_names_file_kind("un resumen en PDF."));
  EXPECT_TRUE(objective_names_file_kind("una presentación"));
  EXPECT_TRUE(objective_names_file_kind("escribe notas.txt"));
  EXPECT_FALSE(objective_names_file_kind("lee https://example.com/a.pdf"));
  EXPECT_FALSE(objective_names_file_kind("un informe breve"));
}

}  // namespace
}  // namespace kavro::flow_control
