#pragma once
// One sandbox run without a container engine: the launcher, run as the sandbox user (UID 1000),
// starts the confinement bootstrap under bubblewrap in new namespaces on a read-only root; the
// cleanup always runs afterwards; the observation is built only from what the sandbox printed
// and passed the checks here.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/cancel_flag.hpp"
#include "execution/sandbox_scripts.hpp"

namespace kavro::execution_rootless {

inline constexpr std::string_view kUnitNamePrefix = "kavro-r8-";

// "kavro-r8-PID-MS-N": this process, the wall-clock time in milliseconds and the rootless runs'
// own counter (apart from the container runner's).
std::string next_unit_name();

// The observation's `distro`: ID and VERSION_ID of the os-release file at `path`, joined by "-"
// ("debian-12"); "linux" when it names neither.
std::string os_release_distro(const std::string& path = "/etc/os-release");

// Judges a cleanup's exit status and output: its receipt, or the cleanup's failure code (a
// cleanup failure outweighs every failure of the run itself).
std::expected<nlohmann::json, std::string> judge_cleanup(int exit_code, std::string_view stdout_text);

// Judges a confinement receipt: the `isolation` text its limits stand for, or
// "ROOTLESS_CONFINEMENT_RECEIPT_INVALID".
std::expected<std::string, std::string> judge_confinement(const nlohmann::json& observed);

// Runs `profile` on `target` under the authorised `root` and gives the observation, or the first
// failure's text. `environment` ("NAME=value") gives the sandbox user's HOME; `harness` is the
// workspace runner handed over (test builds give another).
std::expected<nlohmann::json, std::string> run_rootless(
    const std::string& root, std::string_view profile, std::string_view target, const common::CancelFlag& cancel,
    const std::vector<std::string>& environment, std::string_view harness = execution::workspace_runner_script());

}  // namespace kavro::execution_rootless
