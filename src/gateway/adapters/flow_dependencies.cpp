/*
 * Collects dependency ids from JSON and walks the graph depth first, using the current path to
 * find cycles and the finished list to avoid repeated work.
 */
#include "gateway/adapters/flow_dependencies.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace kavro::gateway {
namespace {

bool holds(const std::vector<std::string>& list, std::string_view id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

}  // namespace

std::expected<std::vector<std::string>, GatewayFailure> flow_dependency_ids_collect(const nlohmann::json& dependencies) {
  std::vector<std::string> ids;
  ids.reserve(dependencies.size());
  for (const auto& element : dependencies) {
    if (!element.is_string()) return std::unexpected(GatewayError::FLOW_DEPENDENCY_ID);
    ids.push_back(element.get<std::string>());
  }
  return ids;
}

std::expected<void, GatewayFailure> flow_topo_visit(std::string_view id, const FlowGraph& graph,
                                                 std::vector<std::string>& visiting, std::vector<std::string>& done) {
  // With a needing b and b needing a, the path is [a, b] when a comes up again, which is a cycle.
  // When b and c both need d, d has left the path by the second visit and is found in done
  // instead.
  if (holds(visiting, id)) return std::unexpected(GatewayError::FLOW_CYCLE);
  if (holds(done, id)) return {};
  visiting.emplace_back(id);
  const auto node = graph.find(id);
  if (node == graph.end()) return std::unexpected(GatewayError::FLOW_DEPENDENCY_MISSING);
  for (const auto& dependency : node->second) {
    // An error returns without the pop below, so visiting still holds the path to the failure and
    // must not be reused.
    if (auto visited = flow_topo_visit(dependency, graph, visiting, done); !visited) return visited;
  }
  visiting.pop_back();
  done.emplace_back(id);
  return {};
}

}  // namespace kavro::gateway
