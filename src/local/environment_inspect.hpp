#pragma once
// Which developer tools are present and which version each reports.
#include "local/tool_runner.hpp"

#include <nlohmann/json_fwd.hpp>

namespace kavro::local {

// {architecture, execution: "NOT_AUTHORIZED", os: "linux", tools: {docker, git, node, python,
// rust, wsl}}; each tool {detail, state} with state "AVAILABLE" and the trimmed version text, or
// "UNAVAILABLE" and the runner's code. A failing probe marks only its own entry.
nlohmann::json environment_inspect_run(const ToolContext& context);

}  // namespace kavro::local
