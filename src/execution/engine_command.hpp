#pragma once
// The container engine's command-line client: where it is found, the command every engine call
// starts from, and one engine call run to its end under the sandbox runners' output caps.
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/cancel_flag.hpp"

#include "execution/capped_command.hpp"

namespace kavro::execution {

// Bytes kept of each output stream of an engine call; one more ends the call.
inline constexpr std::size_t kEngineOutputCap = kCappedOutputBytes;

inline constexpr std::string_view kDockerPathUnavailable = "BLOCKED_DOCKER_PATH_UNAVAILABLE";
inline constexpr std::string_view kDockerNotInstalled = "BLOCKED_DOCKER_NOT_INSTALLED";
inline constexpr std::string_view kDockerProcessUnavailable = "BLOCKED_DOCKER_PROCESS_UNAVAILABLE";
inline constexpr std::string_view kExecutionCancelled = "EXECUTION_CANCELLED";
inline constexpr std::string_view kExecutionTimeout = "EXECUTION_TIMEOUT";
inline constexpr std::string_view kExecutionOutputLimit = "EXECUTION_OUTPUT_LIMIT";
inline constexpr std::string_view kExecutionSensitiveOutput = "EXECUTION_SENSITIVE_OUTPUT_BLOCKED";

using EngineCommand = CappedCommand;

// The client: a regular file "docker", not a link, in the first absolute folder of PATH that holds
// one. "BLOCKED_DOCKER_PATH_UNAVAILABLE" without PATH, "BLOCKED_DOCKER_NOT_INSTALLED" without one.
std::expected<std::string, std::string> find_engine_client(const std::vector<std::string>& environment);

// The command every engine call starts from: the client, no argument yet (its own context picks
// the engine), and of `environment` only HOME, PATH, TMPDIR, XDG_RUNTIME_DIR, DOCKER_HOST,
// DOCKER_CONTEXT and DOCKER_CONFIG, each when set.
EngineCommand engine_command(const std::string& client, const std::vector<std::string>& environment);

struct EngineOutput {
  std::string stdout_text;
  std::string stderr_text;
  std::optional<int> exit_code;  // none when the client ended without a status of its own
};

// Runs `command` with `input` on its standard input, for at most `limit`, ended by `cancel`:
// both outputs decoded (invalid UTF-8 replaced) and screened for secret-like text.
std::expected<EngineOutput, std::string> run_engine_command(const EngineCommand& command, std::string input,
                                                            std::chrono::seconds limit,
                                                            const common::CancelFlag& cancel);

// Removes the container `name` and says whether it is gone: removed now, or already gone.
bool remove_owned_container(const EngineCommand& base, const std::string& name);

// An exit status as failure texts print it: "Some(N)", or "None" without one.
std::string exit_status_text(const std::optional<int>& exit_code);

}  // namespace kavro::execution
