#pragma once
// The one executor of the agent's operations: runs an approved operation through the handler
// that the operation registry holds for its capability, inside the authorised folder, and
// answers its result object or an error text. The runtime's own operations are added here:
// writes go through a checkpoint in the private folder first, so that a completed write can be
// undone, and a text is analysed without a folder.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/cancel_flag.hpp"
#include "common/http/host_map.hpp"
#include "agent/operation.hpp"

namespace kavro::agent {
class OperationRegistry;
struct WorkspaceRunnerScript;
}

namespace kavro::flow_control {

inline constexpr std::string_view kCheckpointFolder = "checkpoints-r7";

// Adds the runtime's own operations: the checkpointed write of a file or a report, and the text
// analysis.
std::expected<void, std::string> register_operations(agent::OperationRegistry& registry);

// Runs `operation` (whose `checkpoint` and `after_hash` a write fills in) through its capability's
// handler in `operations`. `root` is the live grant's folder (none only for capabilities that need
// no folder); `mode_not_ask` is true when the chat's mode is not Ask. In this order: "Detenido"
// when `cancel` is already set; "Capacidad no disponible" for a capability no area added;
// "Carpeta no autorizada" for one that needs a folder when there is none. `host_map` (test builds
// only) sends web reads and the registries' requests to loopback fakes; `workspace_runner` (test
// builds only) is the runner that sandbox runs hand over.
std::expected<nlohmann::json, std::string> agent_execute_operation(
    const agent::OperationRegistry& operations, agent::Operation& operation, const std::optional<std::string>& root,
    const std::filesystem::path& storage_root, const common::CancelFlag& cancel, bool mode_not_ask,
    const std::shared_ptr<const common::http::HostMap>& host_map = nullptr,
    const std::shared_ptr<const agent::WorkspaceRunnerScript>& workspace_runner = nullptr);

// The number of lines of a text as the analysis counts them: split at line feeds, a final line
// feed opens no further line, an empty text has none.
std::uint64_t analyzed_line_count(std::string_view text);

}  // namespace kavro::flow_control
