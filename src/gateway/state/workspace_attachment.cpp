/*
 * Resolves a request's attachment, settling the cases without a file or without a root id before
 * local state is touched, so the read always receives both values.
 */
#include "gateway/state/workspace_attachment.hpp"

namespace kavro::gateway {

std::expected<std::string, GatewayFailure> gateway_require_workspace_root(local::LocalState& local,
                                                                       const Request& request) {
  if (!request.file) return std::string();
  if (!request.root_id) return std::unexpected(GatewayError::ROOT_PERMISSION_REQUIRED);
  return passed_on(local::workspace_read_for_gateway(local, *request.root_id, *request.file, request.workspace));
}

}  // namespace kavro::gateway
