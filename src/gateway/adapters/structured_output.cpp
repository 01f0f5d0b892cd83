/*
 * Decides whether a provider's answer may be passed on and turns a structured one into a parsed
 * document. provider_structured_output_parse checks the raw text first, then strips fences, parses
 * the rest and hands the document to its kind's checker. A flow is checked node by node while its
 * dependency graph is built, and the graph is walked only once complete. The first failure ends
 * the check, and no state is kept between calls.
 */
#include "gateway/adapters/structured_output.hpp"

#include <array>
#include <set>

#include <nlohmann/json.hpp>

#include "common/try.hpp"
#include "common/utf8.hpp"
#include "gateway/adapters/flow_dependencies.hpp"
#include "gateway/governance/request.hpp"
#include "common/identifier.hpp"
#include "common/secret_detector.hpp"

namespace kavro::gateway {
namespace {

using Reply = std::expected<StructuredReply, GatewayFailure>;

constexpr std::string_view kFence = "```";
constexpr std::string_view kJsonFence = "```json";
constexpr std::array<std::string_view, 8> kNodeTypes = {"Model",    "Agent",    "Result",    "Mission",
                                                         "Approval", "Artifact", "Condition", "Capability"};

// Both bounds are inclusive and count UTF-8 bytes, not characters: "é" counts as 2. The type test
// must come first, because get_ref throws on a value that is not a string.
bool text_within(const nlohmann::json& value, std::size_t least, std::size_t most) {
  if (!value.is_string()) return false;
  const std::size_t bytes = value.get_ref<const std::string&>().size();
  return bytes >= least && bytes <= most;
}

// The match is exact and case-sensitive, so "Model" passes and "model" does not.
bool known_node_type(const nlohmann::json& value) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  return std::find(kNodeTypes.begin(), kNodeTypes.end(), text) != kNodeTypes.end();
}

std::expected<void, GatewayFailure> check_blueprint(const nlohmann::json& document) {
  const auto refused = std::unexpected(GatewayError::BLUEPRINT_SCHEMA);
  if (!document.is_object()) return refused;
  for (const auto& [key, value] : document.items()) {
    if (key != "objective" && key != "context" && key != "plan") return refused;
  }
  // With unknown keys already refused, this leaves exactly the three keys. Each must be present,
  // but its text may be empty.
  for (const char* key : {"objective", "context", "plan"}) {
    const auto field = document.find(key);
    if (field == document.end() || !text_within(*field, 0, kBlueprintFieldLimit)) return refused;
  }
  return {};
}

std::expected<void, GatewayFailure> check_flow(const nlohmann::json& document) {
  if (!document.is_object()) return std::unexpected(GatewayError::FLOW_SCHEMA);
  for (const auto& [key, value] : document.items()) {
    if (key != "name" && key != "nodes") return std::unexpected(GatewayError::FLOW_SCHEMA);
  }
  const auto name = document.find("name");
  if (name == document.end() || !text_within(*name, 1, kFlowTextLimit)) return std::unexpected(GatewayError::FLOW_SCHEMA);
  const auto nodes = document.find("nodes");
  if (nodes == document.end() || !nodes->is_array()) return std::unexpected(GatewayError::FLOW_SCHEMA);
  // Tested before any node is read: 100 nodes pass, 101 are refused. An empty list passes too,
  // since both loops below then have nothing to do.
  if (nodes->size() > kFlowNodeLimit) return std::unexpected(GatewayError::FLOW_LIMIT);

  FlowGraph graph;
  // Keeps the nodes in list order for the walk, so the error reported first follows the flow's own
  // order.
  std::vector<std::string> order;
  for (const auto& node : *nodes) {
    if (!node.is_object()) return std::unexpected(GatewayError::FLOW_NODE_SCHEMA);
    for (const auto& [key, value] : node.items()) {
      if (key != "id" && key != "type" && key != "label" && key != "dependencies") {
        return std::unexpected(GatewayError::FLOW_NODE_UNKNOWN_FIELD);
      }
    }
    const auto id = node.find("id");
    if (id == node.end() || !id->is_string() || !common::is_safe_identifier(id->get_ref<const std::string&>())) {
      return std::unexpected(GatewayError::FLOW_ID);
    }
    const std::string& id_text = id->get_ref<const std::string&>();
    // Must run before this node is added to the graph, or the node would be found as its own
    // duplicate.
    if (graph.contains(id_text)) return std::unexpected(GatewayError::FLOW_DUPLICATE_ID);
    const auto type = node.find("type");
    if (type == node.end() || !known_node_type(*type)) return std::unexpected(GatewayError::FLOW_NODE_SCHEMA);
    const auto label = node.find("label");
    if (label == node.end() || !text_within(*label, 1, kFlowTextLimit)) return std::unexpected(GatewayError::FLOW_NODE_SCHEMA);
    const auto dependencies = node.find("dependencies");
    if (dependencies == node.end() || !dependencies->is_array() || dependencies->size() > kFlowNodeLimit) {
      return std::unexpected(GatewayError::FLOW_DEPENDENCIES);
    }
    // Only the ids are gathered here. A node may depend on one later in the list, so the graph
    // cannot be walked until every node is in it.
    auto ids = KAVRO_TRY(flow_dependency_ids_collect(*dependencies));
    graph.emplace(id_text, std::move(ids));
    order.push_back(id_text);
  }

  // `done` is shared by all the walks, while `visiting` starts empty for each starting node.
  std::vector<std::string> done;
  for (const auto& id : order) {
    std::vector<std::string> visiting;
    if (auto visited = flow_topo_visit(id, graph, visiting, done); !visited) return visited;
  }
  return {};
}

}  // namespace

std::string_view structured_document_text(std::string_view content) {
  // "```json" is stripped before "```", which is its prefix; the other way round would leave
  // "json" in front of the document. "```json\n{}\n```" becomes "\n{}\n" and, after the last trim,
  // "{}". The result is a view into `content`, which must outlive it.
  std::string_view text = common::trim_unicode_whitespace(content);
  while (text.starts_with(kJsonFence)) text.remove_prefix(kJsonFence.size());
  while (text.starts_with(kFence)) text.remove_prefix(kFence.size());
  while (text.ends_with(kFence)) text.remove_suffix(kFence.size());
  return common::trim_unicode_whitespace(text);
}

std::expected<StructuredReply, GatewayFailure> provider_structured_output_parse(std::string_view kind,
                                                                             std::string content,
                                                                             const ProviderUsage& usage) {
  // Runs before the kind is looked at, so an empty answer of an unknown kind is
  // OUTPUT_POLICY_REJECTED. The size test comes first and spares an oversized text the two scans;
  // exactly 32,768 bytes still pass.
  if (content.size() > kAnswerBytesLimit || common::trim_unicode_whitespace(content).empty() ||
      common::contains_secret_like_text(content)) {
    return std::unexpected(GatewayError::OUTPUT_POLICY_REJECTED);
  }
  StructuredReply reply;
  reply.usage = usage;
  if (kind == kKindSimpleAnswer) {
    reply.content = std::move(content);
    return reply;
  }
  // Past this line the kind is one of two, which lets the choice of checker below treat whatever
  // is not a flow as a blueprint.
  if (kind != kKindFlow && kind != kKindBlueprint) return std::unexpected(GatewayError::RESPONSE_KIND_DENIED);

  auto document = records::json_value_from_text(structured_document_text(content));
  if (!document) return std::unexpected(GatewayError::STRUCTURED_OUTPUT_INVALID_JSON);
  KAVRO_TRY(kind == kKindFlow ? check_flow(*document) : check_blueprint(*document));
  // Moved only now, because the text parsed above was a view into `content`.
  reply.content = std::move(content);
  reply.structured = std::move(*document);
  return reply;
}

}  // namespace kavro::gateway
