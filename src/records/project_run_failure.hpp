#pragma once
// The failure texts of a project's run in isolation (the rootless sandbox's and the container's),
// as the agent journal stores them: the text alone, since a code beside it would change the
// stored files. The runners write them through these prefixes and a stored text is read back
// here, once, for every place that decides on it.
#include <string_view>

namespace kavro::records {

namespace project_run_failure {
// Then the exit code as rendered ("1"), ": " and the run's output.
inline constexpr std::string_view kRootlessPrefix = "ROOTLESS_PROJECT_FAILED exit=";
// Then the exit status as rendered ("Some(1)"), ": " and the run's output.
inline constexpr std::string_view kContainerPrefix = "ISOLATED_EXECUTION_FAILED exit=";
}  // namespace project_run_failure

// Whether a stored text is a runner's failure whose process exited with 1 (its tests failed),
// rather than a run that could not start or was stopped.
bool project_run_exited_with_one(std::string_view error);

}  // namespace kavro::records
