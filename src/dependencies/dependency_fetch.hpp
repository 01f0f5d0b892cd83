#pragma once
// The dependency cache: one lockfile of the authorised folder read here, its archives fetched by
// the fetch program run as the sandbox user (outside the sandbox, only the official registries
// reachable), each checked against its digest and kept as one cache folder named after the
// lockfile's digest, from which later sandbox runs install without network.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/cancel_flag.hpp"
#include "common/http/host_map.hpp"

namespace kavro::dependencies {

// Fetches the dependencies that the lockfile of `ecosystem` ("cargo", "npm" or "pip") in the
// folder `path` (empty: the root) under `root` pins, and gives the receipt, or the first failure's
// text. `environment` gives the sandbox user's HOME. `host_map` (test builds only) sends the
// registries' requests to loopback fakes.
std::expected<nlohmann::json, std::string> dependency_fetch(const std::string& root, std::string_view ecosystem,
                                                            std::string_view path, const common::CancelFlag& cancel,
                                                            const std::vector<std::string>& environment,
                                                            const common::http::HostMap* host_map = nullptr);

}  // namespace kavro::dependencies
