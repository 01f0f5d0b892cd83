#pragma once
// A read-only picture of the git repository whose top folder is an authorised root.
#include "local/tool_runner.hpp"

#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <optional>
#include <string>

namespace kavro::local {

// The object {branch, diff, head, history, status, worktrees} (all texts, as git printed them),
// or the first error: "REPOSITORY_UNAVAILABLE", "REPOSITORY_ROOT_MISMATCH", a path or read code
// for `relative`, or a runner code.
std::expected<nlohmann::json, std::string> repository_inspect_run(
    const ToolContext& context, const std::string& root, const std::optional<std::string>& relative);

}  // namespace kavro::local
