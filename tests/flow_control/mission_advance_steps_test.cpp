// The text a report or text analysis stage takes from its dependencies' results: the execution
// report only for a report with a run among them, else the first managed report's markdown, else
// the results themselves as JSON text.
#include "flow_control/mission_advance_steps.hpp"
#include "flow_control/execution_report.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kavro::flow_control {
namespace {

using nlohmann::json;

TEST(StageTextFromResultsTest, ChoosesWhatTheStageCompiles) {
  const json run = {{"profile", "node_test"}, {"exit_code", 0}, {"stdout", "ok"}};
  const json first_report = {{"report_markdown", "# Primero\n"}};
  const json second_report = {{"report_markdown", "# Segundo\n"}};
  const json no_run = {{"profile", 7}, {"report_markdown", "# Sin ejecución\n"}};
  const struct {
    const char* name;
    const char* capability;
    json results;
    bool execution_report;  // the text is the execution report of all the results
    const char* text;       // otherwise the text itself
  } cases[] = {
      {"a report with a run", "report", json::array({first_report, run}), true, ""},
      {"a text analysis never compiles runs", "analyze_text", json::array({run, first_report}), false, "# Primero\n"},
      {"a profile that is not text is no run", "report", json::array({no_run, second_report}), false,
       "# Sin ejecución\n"},
      {"the first report's markdown", "report", json::array({second_report, first_report}), false, "# Segundo\n"},
      {"markdown that is not text is skipped", "report",
       json::array({json{{"report_markdown", 3}}, first_report}), false, "# Primero\n"},
      {"plain results as JSON text", "analyze_text", json::array({json{{"matches", json::array({"a"})}}, 2}), false,
       R"([{"matches":["a"]},2])"},
      {"no results", "report", json::array(), false, "[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string expected =
        c.execution_report ? execution_report_markdown(std::vector<json>(c.results.begin(), c.results.end()))
                           : std::string(c.text);
    EXPECT_EQ(stage_text_from_results(c.capability, c.results), expected);
  }
}

}  // namespace
}  // namespace kavro::flow_control
