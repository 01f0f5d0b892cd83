#pragma once
// The Python programs of the sandboxed runs, compiled in from the scripts folder beside this
// file; they are never written to disk on this side.
#include <string>
#include <string_view>

namespace kavro::execution {

// Recreates the snapshot under /workspace and runs one execution profile (request on stdin).
std::string_view workspace_runner_script();
// The text-statistics tool server spoken to over standard streams by the runner's client step.
std::string_view text_stats_server_script();

// The parts of the rootless sandbox and the dependency cache, as written; the programs below
// join them.
std::string_view rootless_common_script();
std::string_view dependency_plan_script();
std::string_view dependency_install_script();
std::string_view dependency_fetch_script();
std::string_view rootless_bootstrap_script();
std::string_view rootless_launcher_script();
std::string_view rootless_cleanup_script();

// The launcher run as the sandbox user: the bootstrap as its constant BOOTSTRAP, the common part
// and its own plan code before it.
const std::string& rootless_launcher_program();
// The cleanup of one run: the common part before it.
const std::string& rootless_cleanup_program();
// The fetch of one lockfile into the cache: the common part and its own plan code before it.
const std::string& dependency_fetch_program();
// The plan followed by the installer: the code that the runner executes inside the sandbox to
// unpack the cache.
const std::string& dependency_install_code();

}  // namespace kavro::execution
