#pragma once
// The JavaScript syntax check: node parses one file of the authorised folder, given on its
// standard input, and runs none of it.
#include "local/tool_runner.hpp"

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <expected>
#include <string>
#include <string_view>

namespace kavro::local {

inline constexpr std::size_t kNodeCheckOutputCap = 65536;

// Checks the file `path` below `root` with `node --no-addons --check -` (as an ES module for
// .mjs, and for .js under a package.json whose "type" is "module"). Returns the result object
// {exit_code, isolation, max_processes, path, profile, profile_semantics, stderr, stdout,
// timeout_seconds}, or the refusal of the path and read rules, or one of the check's own texts.
std::expected<nlohmann::json, std::string> agent_run_node_check(const ToolContext& context,
                                                                const std::string& root,
                                                                std::string_view path,
                                                                const std::atomic<bool>& cancel);

}  // namespace kavro::local
