#pragma once
// The dependency check of a workflow (nodes with ids and the ids they depend on): every
// dependency names a node, and no node depends on itself through any path.
#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "gateway/governance/gateway_error.hpp"

namespace kavro::gateway {

// Node id → the ids it depends on, in order.
using FlowGraph = std::map<std::string, std::vector<std::string>, std::less<>>;

// The elements of a node's `dependencies` array as texts, in order, or "FLOW_DEPENDENCY_ID" at
// the first element that is not a JSON string.
std::expected<std::vector<std::string>, GatewayFailure> flow_dependency_ids_collect(const nlohmann::json& dependencies);

// Visits `id` depth first: "FLOW_CYCLE" when it is on the current path (`visiting`), success
// at once when it is `done`, "FLOW_DEPENDENCY_MISSING" when the graph has no such node;
// otherwise its dependencies in order (the first error returned as is), then the id moves from
// `visiting` to `done`. Callers visit every node as a root with a fresh `visiting` and one
// `done` for the whole workflow.
std::expected<void, GatewayFailure> flow_topo_visit(std::string_view id, const FlowGraph& graph,
                                                 std::vector<std::string>& visiting, std::vector<std::string>& done);

}  // namespace kavro::gateway
