#pragma once
// The one executor of the agent's operations: runs an approved operation by its capability
// inside the authorised folder and answers its result object or an error text. Writes go through
// a checkpoint in the private folder first, so that a completed write can be undone.
#include <atomic>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "common/cancel_flag.hpp"
#include "common/http/host_map.hpp"
#include "agent/operation.hpp"
#include "flow_control/cancel_and_locks.hpp"

namespace kavro::flow_control {

inline constexpr std::string_view kCheckpointFolder = "checkpoints-r7";

// Runs `operation` (whose `checkpoint` and `after_hash` a write fills in). `root` is the live
// grant's folder (none only for capabilities that need no folder); `mode_not_ask` is true when
// the chat's mode is not Ask. "Detenido" when `cancel` is already set; "Capacidad no disponible"
// for a capability this build cannot run. The export capabilities write a new document at the
// proposal's path and answer its receipt. An isolated command runs in a throw-away container
// when KAVRO_R8_SANDBOX_IMAGE is set, else in the rootless sandbox, and answers its observation;
// a dependency fetch (ecosystem in the query, folder in the path) answers its receipt.
// `host_map` (test builds only) sends web reads and the registries' requests to loopback fakes.
std::expected<nlohmann::json, std::string> agent_execute_operation(
    agent::Operation& operation, const std::optional<std::string>& root, const std::filesystem::path& storage_root,
    const common::CancelFlag& cancel, bool mode_not_ask,
    const std::shared_ptr<const common::http::HostMap>& host_map = nullptr);

// The number of lines of a text as the analysis counts them: split at line feeds, a final line
// feed opens no further line, an empty text has none.
std::uint64_t analyzed_line_count(std::string_view text);

}  // namespace kavro::flow_control
