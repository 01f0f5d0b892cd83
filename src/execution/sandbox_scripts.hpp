#pragma once
// The Python programs that run inside the sandbox, compiled in from the scripts folder beside
// this file; they are never written to disk on this side.
#include <string_view>

namespace kavro::execution {

// Recreates the snapshot under /workspace and runs one execution profile (request on stdin).
std::string_view workspace_runner_script();
// The text-statistics tool server spoken to over standard streams by the runner's client step.
std::string_view text_stats_server_script();

}  // namespace kavro::execution
