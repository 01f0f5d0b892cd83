#include "gateway/state/workspace_attachment.hpp"

namespace kavro::gateway {

std::expected<std::string, std::string> gateway_require_workspace_root(local::LocalState& local,
                                                                       const Request& request) {
  if (!request.file) return std::string();
  if (!request.root_id) return std::unexpected(std::string("ROOT_PERMISSION_REQUIRED"));
  return local::workspace_read_for_gateway(local, *request.root_id, *request.file, request.workspace);
}

}  // namespace kavro::gateway
