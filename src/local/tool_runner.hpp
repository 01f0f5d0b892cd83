#pragma once
// The few developer tools the agent may run (git, node, rustc, python, docker), each from a fixed
// place, with a scrubbed environment, output capped at 256 KiB and five seconds to finish; and git
// in a read-only mode that starts no program the repository names.
#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::local {

inline constexpr std::size_t kToolOutputCap = 262144;
inline constexpr std::chrono::milliseconds kToolTimeLimit{5000};

// Where the tools are and what they may see of our environment.
struct ToolContext {
  // Program of each tool name; an empty path marks a known tool with no place on this system.
  std::map<std::string, std::string, std::less<>> programs;
  // "NAME=value" entries copied from our own environment into every tool's.
  std::vector<std::string> environment;
  // False when the user's profile folder is unknown; every tool is then refused.
  bool profile_known = true;
};

// The tools of this system: git, node, docker and python from /usr/bin, rustc from the profile's
// .cargo/bin ("wsl.exe" has no place here); the profile is USERPROFILE, else HOME.
ToolContext tool_context_from_process();

// Runs `tool` with `args` in `folder` (or our own folder) and returns its standard output, or
// "USERPROFILE_UNAVAILABLE", "TOOL_DENIED", "TOOL_UNAVAILABLE", "PIPE_ERROR", "TOOL_ERROR",
// "TOOL_TIMEOUT", "TOOL_FAILED_OR_LIMIT", "SENSITIVE_CONTENT_BLOCKED". `extra_env` entries are
// added after the fixed ones.
std::expected<std::string, std::string> local_tool_run(const ToolContext& context,
                                                       std::string_view tool,
                                                       const std::vector<std::string>& args,
                                                       const std::optional<std::string>& folder,
                                                       const std::vector<std::string>& extra_env = {});
std::expected<std::string, std::string> local_tool_run(std::string_view tool,
                                                       const std::vector<std::string>& args,
                                                       const std::optional<std::string>& folder);

// git with no pager, hooks, file-system monitor, untracked cache, signature checks or submodule
// recursion, before the caller's arguments.
std::expected<std::string, std::string> git_run_readonly(const ToolContext& context,
                                                         const std::string& folder,
                                                         const std::vector<std::string>& args,
                                                         const std::vector<std::string>& extra_env = {});

// As git_run_readonly, with every content filter driver of the repository's configuration
// switched off; "GIT_CONFIG_DENIED" when a filter setting's name is too long or holds a control
// character.
std::expected<std::string, std::string> git_check_config_filters(const ToolContext& context,
                                                                 const std::string& folder,
                                                                 const std::vector<std::string>& args);

}  // namespace kavro::local
