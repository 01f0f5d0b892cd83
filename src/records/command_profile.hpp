#pragma once
// The command profiles a "local_command" or "isolated_command" proposal names in its `query`:
// the fixed commands the agent may run, never a command line of its own.
#include <string_view>

namespace kavro::records::command_profile {

// Local commands.
inline constexpr std::string_view kGitVersion = "git_version";  // the installed git's version
inline constexpr std::string_view kNodeCheck = "node_check";    // Node's syntax check of one script

// Isolated commands.
inline constexpr std::string_view kPythonTest = "python_test";      // the project's Python unittest suite
inline constexpr std::string_view kPythonPytest = "python_pytest";  // the project's pytest suite
inline constexpr std::string_view kNodeTest = "node_test";          // the project's Node test suite
inline constexpr std::string_view kNodeScript = "node_script";      // one Node script
inline constexpr std::string_view kPythonScript = "python_script";  // one Python script
inline constexpr std::string_view kMcpTextStats = "mcp_text_stats";  // the text statistics tool over its protocol
inline constexpr std::string_view kCargoTest = "cargo_test";        // the project's Rust test suite

}  // namespace kavro::records::command_profile
