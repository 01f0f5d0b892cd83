#pragma once
// One sandbox run in a throw-away local Linux container: the configured image (pinned by digest,
// never pulled) started with no network, a read-only root and no folder of this machine mounted,
// fed the source snapshot and the workspace runner, removed afterwards, and judged only by its
// exit status, its marker lines and, for the tool-protocol run, its checked receipt.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/cancel_flag.hpp"

namespace kavro::execution {

inline constexpr std::string_view kSandboxImageVariable = "KAVRO_R8_SANDBOX_IMAGE";
inline constexpr std::string_view kContainerNamePrefix = "kavro-r8-";

// Nothing, or "BLOCKED_SANDBOX_IMAGE_MUST_BE_IMMUTABLE_DIGEST" for a reference that is not a
// plain name of 1 to 199 bytes followed by "@sha256:" and 64 hexadecimal digits.
std::expected<void, std::string> check_image_reference(std::string_view image);

// "kavro-r8-PID-MS-N": this process, the time in milliseconds, and this runner's own counter.
std::string next_container_name();

// The arguments after the client for the run of `name` from `image`.
std::vector<std::string> container_run_arguments(const std::string& name, const std::string& image);

// Runs `profile` on `target` under the authorised `root` and gives the observation, or the first
// failure's text. `environment` ("NAME=value") is where the image and the client are read.
std::expected<nlohmann::json, std::string> run_container(const std::string& root, std::string_view profile,
                                                         std::string_view target, const common::CancelFlag& cancel,
                                                         const std::vector<std::string>& environment);

}  // namespace kavro::execution
