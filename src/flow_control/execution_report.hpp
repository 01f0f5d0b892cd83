#pragma once
// The Markdown report a mission's report stage writes after isolated runs: the inspection's own
// report (or a plain heading), then, for each run, what it observed, value by value, and its
// output streams. It claims nothing beyond what was observed.
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kavro::flow_control {

// `results`: the observed results of the stage's dependencies, in the order their operations
// were created. Cannot fail.
std::string execution_report_markdown(const std::vector<nlohmann::json>& results);

}  // namespace kavro::flow_control
