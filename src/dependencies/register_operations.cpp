/*
 * Adapts dependency_fetch to the operation registry, handing it the proposal's query and path, the
 * cancel flag and the process environment.
 */
#include "dependencies/register_operations.hpp"

#include <nlohmann/json.hpp>

#include "agent/operation_registry.hpp"
#include "common/program_environment.hpp"
#include "dependencies/dependency_fetch.hpp"
#include "records/capability.hpp"

namespace kavro::dependencies {
namespace {

agent::OperationResult fetch_dependencies(const agent::OperationContext& context) {
  const auto& proposal = context.operation.proposal;
  return dependency_fetch(context.root, proposal.query, proposal.path, context.cancel, common::process_environment(),
                          context.host_map.get());
}

}  // namespace

std::expected<void, std::string> register_operations(agent::OperationRegistry& registry) {
  // The root is required because the lockfile is read below it; an error from adding the operation
  // goes back to the caller.
  return registry.add(records::capability::kDependencyFetch, agent::OperationRoot::Required, fetch_dependencies);
}

}  // namespace kavro::dependencies
