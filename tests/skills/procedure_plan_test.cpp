// Planning built-in procedure runs on a real agent runtime and journal in a temporary folder.
#include "skills/procedure_plan.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "flow_control/grants.hpp"
#include "flow_control/pinned_clock.hpp"
#include "skills/procedure_catalogue.hpp"
#include "support/temp_dir.hpp"
#include "operation_areas/operation_areas.hpp"

namespace kavro::skills {
namespace {

using nlohmann::json;

// A view over a literal, so data() is null-terminated and can also initialise the std::string in
// the refusal table.
constexpr std::string_view kReportText =
    "El informe debe ser una ruta Markdown relativa permitida dentro de la carpeta autorizada";

// Gives each test a fresh runtime whose journal lives in one temporary folder and whose granted
// project is another. Chat "c1" holds the only grant, which the "c2" refusals depend on.
class ProcedurePlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_ = flow_control::agent_journal_restore(private_.path(), std::make_shared<flow_control::PinnedClock>(1'000'000));
    runtime_->operations = operation_areas::build_operation_registry().value();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test plans without the
    // grant.
    ASSERT_TRUE(flow_control::agent_grant_permission(*runtime_, "c1", project_.path().string(), agent::Mode::Ask).has_value());
  }
  // The lock is a temporary that lasts until the end of the return expression, so the count is
  // read under it and it is released on return.
  std::size_t missions() { return runtime_->journal_state.lock()->journal.missions.size(); }
  // Plans a run that should be refused and gives its error text. If the plan succeeds, it records
  // a failure and gives an empty string instead of reading an error that is not there.
  std::string error(std::string_view chat, std::string_view skill, const json& args) {
    auto planned = builtin_procedure_plan(*runtime_, chat, skill, args);
    EXPECT_FALSE(planned.has_value()) << skill << " " << args.dump();
    return planned ? std::string() : planned.error();
  }
  // Index 0 is the review and 1 the verification, in catalogue order. Taking the digest from the
  // catalogue keeps the objective checks valid when a procedure text is edited.
  static std::string bundle(int index) { return procedure_catalogue()->skills.at(static_cast<std::size_t>(index)).bundle_sha256; }
  // Flattens a mission into tuples of id, dependencies, capability, path and query, so that a
  // whole plan is compared at once. It also checks what each planned step must share: nothing has
  // started, no operation is attached and the proposal text is empty.
  static std::vector<std::tuple<std::string, std::vector<std::string>, std::string, std::string, std::string>> steps_of(
      const agent::Mission& mission) {
    std::vector<std::tuple<std::string, std::vector<std::string>, std::string, std::string, std::string>> out;
    for (const auto& step : mission.steps) {
      EXPECT_EQ(step.status.text(), "CREATED");
      EXPECT_FALSE(step.operation.has_value());
      EXPECT_EQ(step.proposal.text, "");
      out.emplace_back(step.id, step.dependencies, step.proposal.capability, step.proposal.path, step.proposal.query);
    }
    return out;
  }

  // Members are destroyed in reverse order, so the fixture drops its hold on the runtime before
  // either temporary folder object ends. Keep the runtime declared last.
  kavro::testing::TempDir private_;
  kavro::testing::TempDir project_;
  std::shared_ptr<flow_control::AgentRuntime> runtime_;
};

TEST_F(ProcedurePlanTest, TheReviewPlansAnInspectionAndItsReport) {
  auto mission = builtin_procedure_plan(*runtime_, "c1", "project.review.local.v1", json{{"output", "docs/review.md"}});
  ASSERT_TRUE(mission.has_value()) << mission.error();
  EXPECT_EQ(mission->objective,
            "Inspección determinista del proyecto e informe; no ejecuta tests ni revisión semántica completa. Skill "
            "project.review.local.v1@1.0.0; SHA256 " + bundle(0));
  using Steps = decltype(steps_of(*mission));
  // The report names "inspect" as its dependency; the inspection has an empty path because the
  // review covers the whole granted folder.
  EXPECT_EQ(steps_of(*mission), (Steps{{"inspect", {}, "inspect_project", "", ""},
                                       {"report", {"inspect"}, "report", "docs/review.md", ""}}));
  EXPECT_EQ(mission->status.text(), "READY");
  // The event is kept as a value of its own, because the lock ends with this statement. The newest
  // event must be the one that ties the mission to the skill and its digest.
  const json skill_event = runtime_->journal_state.lock()->journal.events.back().get();
  EXPECT_EQ(skill_event["safe_details"]["skill_id"], "project.review.local.v1");
  EXPECT_EQ(skill_event["safe_details"]["bundle_sha256"], bundle(0));

  // Without an output the report gets the review's default name.
  auto defaulted = builtin_procedure_plan(*runtime_, "c1", "project.review.local.v1", json::object());
  ASSERT_TRUE(defaulted.has_value()) << defaulted.error();
  EXPECT_EQ(defaulted->steps[1].proposal.path, "review-report.md");
}

TEST_F(ProcedurePlanTest, TheVerificationPlansInspectionTestsAndReport) {
  // Arguments may also come as an array, whose first item is the profile.
  auto mission = builtin_procedure_plan(*runtime_, "c1", "project.verify.local.v1", json::array({"node_test"}));
  ASSERT_TRUE(mission.has_value()) << mission.error();
  EXPECT_EQ(mission->objective, "Inspección y ejecución real del perfil node_test con informe de evidencia. Skill "
                                "project.verify.local.v1@1.2.0; SHA256 " + bundle(1) +
                                    ". No es auditoría semántica completa ni certificación.");
  using Steps = decltype(steps_of(*mission));
  // The profile travels in the query of the "tests" step. The report waits for both earlier steps,
  // not just the last one.
  EXPECT_EQ(steps_of(*mission), (Steps{{"inspect", {}, "inspect_project", "", ""},
                                       {"tests", {"inspect"}, "isolated_command", "", "node_test"},
                                       {"report", {"inspect", "tests"}, "report", "verification-report.md", ""}}));
  const json skill_event = runtime_->journal_state.lock()->journal.events.back().get();
  EXPECT_EQ(skill_event["safe_details"]["skill_id"], "project.verify.local.v1");

  // A path changes the first step from "inspect_project" to "list_files" on that folder, and the
  // tests run there too, while the report path stays relative to the granted folder. "informe.MD"
  // shows that the extension is matched without regard to case.
  auto subproject = builtin_procedure_plan(*runtime_, "c1", "project.verify.local.v1",
                                           json{{"profile", "python_pytest"}, {"path", "api"}, {"output", "informe.MD"}});
  ASSERT_TRUE(subproject.has_value()) << subproject.error();
  EXPECT_EQ(steps_of(*subproject), (Steps{{"inspect", {}, "list_files", "api", ""},
                                          {"tests", {"inspect"}, "isolated_command", "api", "python_pytest"},
                                          {"report", {"inspect", "tests"}, "report", "informe.MD", ""}}));
}

TEST_F(ProcedurePlanTest, RefusalsLeaveNoMission) {
  const std::string review = "project.review.local.v1";
  const std::string verify = "project.verify.local.v1";
  struct Case {
    std::string chat, skill;
    json args;
    std::string text;
  };
  // The two skills answer similar faults with different texts, so both appear here. The order of
  // checks matters as well: the output of 9,003 characters is also too long for a report path, yet
  // it must get the argument limit's text, which shows that the limit is checked first. A
  // non-string output gets the same answer as an unknown field.
  std::vector<Case> cases = {
      {"c1", "project.other", json::object(), "Skill o conversación inválida"},
      {"c/1", review, json::object(), "Skill o conversación inválida"},
      {std::string(101, 'c'), verify, json::object(), "Solicitud de verificación inválida"},
      {"c 1", verify, json{{"profile", "node_test"}}, "Solicitud de verificación inválida"},
      {"c1", review, json::array({""}), "Argumentos de skill inválidos o fuera de límites"},
      {"c1", review, json{{"output", std::string(9'000, 'a') + ".md"}}, "Argumentos de skill inválidos o fuera de límites"},
      {"c1", review, json{{"output", "a.md"}, {"grant", "FullControl"}}, "La skill sólo admite path y output; no admite campos de autoridad"},
      {"c1", review, json{{"output", 5}}, "La skill sólo admite path y output; no admite campos de autoridad"},
      {"c1", review, json{{"path", "src"}}, "Esta skill revisa la carpeta autorizada completa; selecciona el subdirectorio como carpeta del chat"},
      {"c1", verify, json{{"profile", "python_script"}}, "Perfil de pruebas no elegible"},
      {"c1", verify, json{{"path", "api"}}, "Sólo profile, path y output son elegibles"},
      {"c1", verify, json{{"profile", "node_test"}, {"extra", ""}}, "Sólo profile, path y output son elegibles"},
      {"c1", verify, json::array({"node_test", "", "x.md", "más"}), "Sólo profile, path y output son elegibles"},
      {"c1", verify, json{{"profile", "cargo_test"}, {"output", "x.txt"}}, kReportText.data()},
      {"c2", review, json::object(), "Selecciona una carpeta autorizada vigente para esta conversación"},
      {"c2", verify, json{{"profile", "node_test"}}, "Selecciona una carpeta vigente para verificar"},
  };
  // Outputs that must not name a report: dot segments, absolute and drive forms, a backslash,
  // other extensions, a name that is only the extension, a ".env" folder, a control character, a
  // name shaped like a key assignment, and 510 + 3 = 513 characters.
  for (const std::string& output : std::vector<std::string>{"./x.md", "../x.md", "/x.md", "c:x.md", "a\\b.md", "x.txt", "x.markdown", ".md",
                                   "docs/.env/x.md", "a\tb.md", "api_key=1.md", std::string(510, 'x') + ".md"}) {
    cases.push_back({"c1", review, json{{"output", output}}, std::string(kReportText)});
  }
  for (const auto& c : cases) EXPECT_EQ(error(c.chat, c.skill, c.args), c.text) << c.chat << " " << c.args.dump();
  // Counts the missions of the whole journal, whichever chat they belong to. It has to come before
  // the accepted plan below.
  EXPECT_EQ(missions(), 0u);
  // The bounds that pass.
  auto longest = builtin_procedure_plan(*runtime_, "c1", review, json{{"output", std::string(200, 'x') + "/" + std::string(200, 'y') + "/" + std::string(107, 'z') + ".md"}});
  // The length is 200 + 1 + 200 + 1 + 107 + 3 = 512 characters, one fewer than the longest output
  // refused above.
  EXPECT_TRUE(longest.has_value()) << longest.error();
}

}  // namespace
}  // namespace kavro::skills
