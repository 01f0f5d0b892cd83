#pragma once
// The check of a provider's answer before it leaves the gateway: nothing secret-like, empty or
// over 32 KiB passes, and a workflow ("FLOW") or mission draft ("BLUEPRINT") must carry a JSON
// document of its kind's exact schema, optionally inside a fenced code block.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "gateway/governance/decision_records.hpp"
#include "gateway/governance/gateway_error.hpp"
#include "records/json_value.hpp"

namespace kavro::gateway {

inline constexpr std::size_t kAnswerBytesLimit = 32'768;
inline constexpr std::size_t kFlowNodeLimit = 100;
inline constexpr std::size_t kFlowTextLimit = 200;
inline constexpr std::size_t kBlueprintFieldLimit = 12'000;

struct StructuredReply {
  ProviderUsage usage;            // the call's, unchanged
  std::string content;            // the answer as the provider gave it (fences and all)
  records::JsonValue structured;  // the document of a FLOW or BLUEPRINT; null for a plain answer
  bool format_valid = true;
};

// Checks `content` for `kind` ("SIMPLE_ANSWER", "FLOW" or "BLUEPRINT"). The first failing
// check decides: "OUTPUT_POLICY_REJECTED", "RESPONSE_KIND_DENIED",
// "STRUCTURED_OUTPUT_INVALID_JSON", "BLUEPRINT_SCHEMA", "FLOW_SCHEMA", "FLOW_LIMIT",
// "FLOW_NODE_SCHEMA", "FLOW_NODE_UNKNOWN_FIELD", "FLOW_ID", "FLOW_DUPLICATE_ID",
// "FLOW_DEPENDENCIES", "FLOW_DEPENDENCY_ID", "FLOW_DEPENDENCY_MISSING", "FLOW_CYCLE". The
// dependency graph is walked from the nodes in their order in the flow.
std::expected<StructuredReply, GatewayFailure> provider_structured_output_parse(std::string_view kind,
                                                                             std::string content,
                                                                             const ProviderUsage& usage);

// The text a FLOW or BLUEPRINT document is read from: `content` trimmed of white space, then
// of every leading "```json", every leading "```" and every trailing "```", trimmed again.
std::string_view structured_document_text(std::string_view content);

}  // namespace kavro::gateway
