#pragma once
// The operations the agent can run, by capability: each tool area adds the capabilities it
// runs, the application builds the registry once at start and the runtime dispatches an approved
// operation through it. A capability is added once; a second handler for it is refused.
#include <atomic>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "agent/operation.hpp"
#include "agent/proposal.hpp"
#include "common/cancel_flag.hpp"

namespace kavro::common::http {
class HostMap;
}

namespace kavro::agent {

// Test builds only: the workspace runner text that a sandbox run hands over as its harness in
// place of the built-in one (the same runner with a shorter limit on its command). The product
// makes none.
struct WorkspaceRunnerScript {
  std::string text;
};

// What a handler is given to run one operation.
struct OperationContext {
  Operation& operation;  // the handler may fill the checkpoint and after_hash of a write
  // The live grant's folder; empty for a capability that needs none.
  const std::string& root;
  const std::filesystem::path& storage_root;  // the private storage, where checkpoints go
  const common::CancelFlag& cancel;
  const std::atomic<bool>& cancelled;  // the cancel flag's value, or one never set without it
  bool mode_not_ask;                   // the chat's mode is not Ask
  // Test builds only: sends web reads and the registries' requests to loopback fakes.
  const std::shared_ptr<const common::http::HostMap>& host_map;
  // Test builds only: the workspace runner that sandbox runs hand over; null in the product.
  const std::shared_ptr<const WorkspaceRunnerScript>& workspace_runner;
};

using OperationResult = std::expected<nlohmann::json, std::string>;
using OperationHandler = OperationResult (*)(const OperationContext& context);
// For a capability that creates a new file: the preview shown for approval, once its target
// (and what else it reads) is checked inside the live grant's folder `root`.
using OperationPreview = std::expected<std::string, std::string> (*)(const std::string& root,
                                                                     const Proposal& proposal);

// Whether the runtime must hold a folder grant before the handler runs.
enum class OperationRoot { NotNeeded, Required };

struct OperationEntry {
  OperationRoot root = OperationRoot::Required;
  OperationHandler run = nullptr;
  OperationPreview new_file_preview = nullptr;  // none for a capability that creates no new file
};

class OperationRegistry {
 public:
  // Adds the handler of `capability`. Refused, with the capability named, when it already has
  // one or when the handler is missing: a fault of the build, reported at start.
  std::expected<void, std::string> add(std::string_view capability, OperationRoot root, OperationHandler run,
                                       OperationPreview new_file_preview = nullptr);

  // The entry of `capability`; none when no area added it.
  const OperationEntry* find(std::string_view capability) const;

 private:
  std::map<std::string, OperationEntry, std::less<>> entries_;
};

}  // namespace kavro::agent
