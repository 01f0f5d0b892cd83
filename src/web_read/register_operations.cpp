#include "web_read/register_operations.hpp"

#include <nlohmann/json.hpp>

#include "agent/operation_registry.hpp"
#include "records/capability.hpp"
#include "web_read/web_source.hpp"

namespace kavro::web_read {
namespace {

// Redirects are followed only when the chat's mode is not Ask.
agent::OperationResult read_web_source(const agent::OperationContext& context) {
  WebReadContext web;
  web.host_map = context.host_map;
  return fetch_web_source(context.operation.proposal.query, context.cancelled, context.mode_not_ask, web);
}

}  // namespace

std::expected<void, std::string> register_operations(agent::OperationRegistry& registry) {
  return registry.add(records::capability::kWebRead, agent::OperationRoot::NotNeeded, read_web_source);
}

}  // namespace kavro::web_read
