/*
 * Five members shared by both sandboxes are assembled from a snapshot's JSON, a profile and a
 * target.
 */
#include "execution/runner_request.hpp"

#include "common/digest.hpp"
#include "execution/sandbox_scripts.hpp"
#include "records/command_profile.hpp"

namespace kavro::execution {

nlohmann::json runner_request_members(std::string_view profile, const std::string& target,
                                      const nlohmann::json& snapshot_json) {
  using nlohmann::json;
  const bool mcp = profile == records::command_profile::kMcpTextStats;
  json request = json::object();
  // at() throws when the snapshot has no files member, so callers must pass a complete one.
  request["files"] = snapshot_json.at("files");
  request["mcp_server"] = mcp ? json(std::string(text_stats_server_script())) : json(nullptr);
  // Other profiles get both server keys as null, not left out.
  request["mcp_server_sha256"] = mcp ? json(common::sha256_hex(text_stats_server_script())) : json(nullptr);
  request["path"] = target;
  request["profile"] = std::string(profile);
  return request;
}

}  // namespace kavro::execution
