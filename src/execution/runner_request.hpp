#pragma once
// The request the workspace runner reads on its standard input, as both sandboxes send it: the
// snapshot's files, the profile and its target, and for the text-statistics profile the tool
// server with its digest. Each sandbox adds its own members before the text is written.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kavro::execution {

nlohmann::json runner_request_members(std::string_view profile, const std::string& target,
                                      const nlohmann::json& snapshot_json);

}  // namespace kavro::execution
