// Reports and answers show only the diffs the agent recorded: the binding of an answer to a chat's
// operations, the report binding at submission, and the text a mission's report stage compiles
// from the results it depends on. A real runtime on a real authorised folder.
#include "flow_control/answer_binding.hpp"
#include "flow_control/execution_report.hpp"
#include "flow_control/grants.hpp"
#include "flow_control/mission_advance.hpp"
#include "flow_control/missions.hpp"
#include "flow_control/operations.hpp"
#include "flow_control/pinned_clock.hpp"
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
using testing::read_file;
using testing::TempDir;
using testing::write_file;

class ReportBindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::canonical(work_.path()).string();
    write_file(fs::path(root_) / "a.txt", "old line\n");
    runtime_ = agent_journal_restore(private_.path(), clock_);
    runtime_->operations = operation_areas::build_operation_registry().value();
  }
  void grant(const std::string& chat, Mode mode) {
    ASSERT_TRUE(agent_grant_permission(*runtime_, chat, root_, mode).has_value());
  }
  std::expected<agent::Operation, std::string> submit(Proposal proposal, const std::string& chat = "chat-1") {
    EXPECT_TRUE(mission_ensure_none_active(*runtime_, chat).has_value());
    return agent_submit_proposal(*runtime_, chat, std::move(proposal));
  }
  json events() {
    auto snapshot = agent_snapshot_value(*runtime_, "chat-1");
    EXPECT_TRUE(snapshot.has_value());
    return snapshot ? (*snapshot)["events"] : json::array();
  }

  TempDir private_;
  TempDir work_;
  std::string root_;
  std::shared_ptr<PinnedClock> clock_ = std::make_shared<PinnedClock>(1'000'000);
  std::shared_ptr<AgentRuntime> runtime_;
};

TEST_F(ReportBindingTest, AnswersAreBoundToTheChatsOwnVerifiedWrites) {
  grant("chat-1", Mode::Automatic);
  auto written = submit(Proposal{"write_file", "a.txt", "new line\n", ""});
  ASSERT_TRUE(written.has_value()) << written.error();
  ASSERT_EQ(written->status.text(), "COMPLETED");
  const std::string answer = "Cambié a.txt:\n```diff\n+++ b/a.txt\n-old\n+invented\n```\n";
  auto bound = agent_bind_chat_operations(*runtime_, "chat-1", answer);
  ASSERT_TRUE(bound.has_value()) << bound.error();
  EXPECT_EQ(bound->text, "Cambié a.txt:\n```diff\n--- a.txt\n+++ a.txt\n-old line\n+new line\n```\n");
  EXPECT_EQ(bound->operations, std::vector<std::string>{written->id});

  // Another chat's writes are not its to show: its answer stays as written.
  auto other = agent_bind_chat_operations(*runtime_, "chat-2", answer);
  ASSERT_TRUE(other.has_value()) << other.error();
  EXPECT_EQ(other->text, answer);
  EXPECT_TRUE(other->operations.empty());
}

TEST_F(ReportBindingTest, AReportIsSubmittedWithTheRecordedDiffsAndTheirEvent) {
  grant("chat-1", Mode::Automatic);
  auto written = submit(Proposal{"write_file", "a.txt", "new line\n", ""});
  ASSERT_TRUE(written.has_value()) << written.error();
  const std::string proposed = "# Informe\n\n```diff\n+++ a.txt\n+from memory\n```\n";
  auto report = submit(Proposal{"report", "informe.md", proposed, ""});
  ASSERT_TRUE(report.has_value()) << report.error();
  const std::string prepared = "# Informe\n\n```diff\n--- a.txt\n+++ a.txt\n-old line\n+new line\n```\n";
  EXPECT_EQ(report->status.text(), "COMPLETED");
  EXPECT_EQ(report->proposal.text, prepared);
  EXPECT_EQ(read_file(fs::path(root_) / "informe.md"), prepared);
  EXPECT_EQ(report->after_hash, common::sha256_hex(prepared));

  const json all = events();
  auto evidence = std::find_if(all.begin(), all.end(), [](const json& e) { return e["capability"] == "report_evidence"; });
  ASSERT_NE(evidence, all.end()) << all.dump();
  EXPECT_EQ((*evidence)["execution_status"], "DIFF_BOUND_TO_NATIVE_RECEIPTS");
  EXPECT_EQ((*evidence)["safe_details"],
            (json{{"path", "informe.md"},
                  {"prepared_sha256", common::sha256_hex(prepared)},
                  {"proposed_sha256", common::sha256_hex(proposed)},
                  {"source_operations", {written->id}}}));

  // A write to a report-named Markdown file is bound the same way; a plain note is not.
  auto named = submit(Proposal{"write_file", "docs-report.md", "```diff\n+++ a.txt\n```\n", ""});
  ASSERT_TRUE(named.has_value()) << named.error();
  EXPECT_NE(named->proposal.text.find("+new line"), std::string::npos);
  auto note = submit(Proposal{"write_file", "notes.md", "```diff\n+++ zzz\n```\n", ""});
  ASSERT_TRUE(note.has_value()) << note.error();
  EXPECT_EQ(note->proposal.text, "```diff\n+++ zzz\n```\n");
}

TEST_F(ReportBindingTest, ReportsThatCannotBeBoundAreRefusedBeforeAnythingIsRecorded) {
  grant("chat-1", Mode::Automatic);
  ASSERT_TRUE(submit(Proposal{"write_file", "a.txt", "new line\n", ""}).has_value());
  write_file(fs::path(root_) / "b.txt", "b\n");
  ASSERT_TRUE(submit(Proposal{"write_file", "b.txt", "b2\n", ""}).has_value());
  const std::size_t events_before = events().size();

  struct Case {
    const char* text;
    std::string error;
  };
  const Case cases[] = {
      {"```diff\n+++ c.txt\n```\n",
       "NATIVE_DIFF_BINDING: no existe cambio nativo verificado para c.txt; usa las rutas y diffs observados"},
      {"```diff\n-x\n```\n",
       "NATIVE_DIFF_BINDING: identifica cada archivo con +++ ruta; no reconstruyas diffs desde la prosa"},
      {"```diff\n+++ a.txt\n", "NATIVE_DIFF_BINDING: bloque diff sin cerrar"},
  };
  for (const auto& c : cases) {
    auto refused = submit(Proposal{"report", "informe.md", c.text, ""});
    ASSERT_FALSE(refused.has_value()) << c.text;
    EXPECT_EQ(refused.error(), c.error) << c.text;
  }
  EXPECT_FALSE(fs::exists(fs::path(root_) / "informe.md"));
  EXPECT_EQ(events().size(), events_before);
  auto snapshot = agent_snapshot_value(*runtime_, "chat-1");
  EXPECT_EQ((*snapshot)["operations"].size(), 2u);
}

TEST_F(ReportBindingTest, AReportStageCompilesItsInputsInTheOrderTheyRan) {
  grant("chat-1", Mode::Automatic);
  auto stage = [](const std::string& id, std::vector<std::string> dependencies, Proposal proposal) {
    agent::MissionStep step;
    step.id = id;
    step.dependencies = std::move(dependencies);
    step.proposal = std::move(proposal);
    return step;
  };
  std::vector<agent::MissionStep> steps = {
      stage("first", {}, Proposal{"search", "", "", "old"}),
      stage("second", {}, Proposal{"search", "", "", "absent"}),
      stage("summary", {"second", "first"}, Proposal{"report", "informe.md", "", ""}),
  };
  ASSERT_TRUE(mission_ensure_none_active(*runtime_, "chat-1").has_value());
  auto created = mission_create_from_plan(*runtime_, "chat-1", "Resumir", std::move(steps), {});
  ASSERT_TRUE(created.has_value()) << created.error();
  auto advanced = mission_advance(*runtime_, "chat-1", created->id);
  ASSERT_TRUE(advanced.has_value()) << advanced.error();
  ASSERT_EQ(advanced->status.text(), "COMPLETED") << advanced->error.value_or("");
  const json written = json::parse(read_file(fs::path(root_) / "informe.md"));
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0]["matches"].size(), 1u);  // the stage that ran first comes first
  EXPECT_EQ(written[1]["matches"].size(), 0u);
}

TEST(ExecutionReportTest, ShowsOnlyWhatTheRunsObserved) {
  const std::string section =
      "\n\n## Ejecución observada\n\nEstos resultados corresponden a los perfiles ejecutados; no acreditan una revisión "
      "semántica completa ni certificación formal.\n";
  EXPECT_EQ(execution_report_markdown({}), "# Informe de ejecución" + section);

  const std::vector<json> results = {
      json{{"report_markdown", "# Inspección\n"}},
      json{{"profile", "python_pytest"},
           {"exit_code", 0},
           {"test_count_observed", 12},
           {"duration_ms", 5100},
           {"stdout", "ok ``` ok"},
           {"stderr", ""}},
      json{{"report_markdown", "# Otra"}},
      json{{"profile", "node_test"}, {"exit_code", "1"}, {"test_count_observed", nullptr}, {"isolation", "rootless"},
           {"stderr", "fallo ``````"}},
  };
  EXPECT_EQ(execution_report_markdown(results),
            "# Inspección\n" + section +
                "\n### Perfil python_pytest\n\n| Comprobación | Resultado observado |\n| --- | --- |\n"
                "| Código de salida | 0 |\n| Pruebas ejecutadas | 12 |\n| Entorno | No registrado |\n| Duración (ms) | 5100 |\n"
                "\n**stdout**\n\n````text\nok ``` ok\n````\n"
                "\n### Perfil node_test\n\n| Comprobación | Resultado observado |\n| --- | --- |\n"
                "| Código de salida | \"1\" |\n| Pruebas ejecutadas | null |\n| Entorno | rootless |\n| Duración (ms) | null |\n"
                "\n**stderr**\n\n```````text\nfallo ``````\n```````\n");
}

}  // namespace
}  // namespace kavro::flow_control
