#pragma once
// The file a gateway request attaches: read from a folder the user authorised for the same
// workspace, before the gateway state is locked.
#include <expected>
#include <string>

#include "gateway/governance/gateway_error.hpp"
#include "gateway/governance/request.hpp"
#include "local/workspace.hpp"

namespace kavro::gateway {

// The attachment text: empty when the request names no file (its root id then ignored);
// "ROOT_PERMISSION_REQUIRED" for a file without a root id; otherwise the text of `file` below
// the root `root_id`, or the read's own code ("GATEWAY_WORKSPACE_ROOT_MISMATCH" for a root
// authorised under another workspace, "WORKSPACE_NOT_AUTHORIZED", "STATE_ERROR", the path
// and text-read codes).
std::expected<std::string, GatewayFailure> gateway_require_workspace_root(local::LocalState& local,
                                                                       const Request& request);

}  // namespace kavro::gateway
