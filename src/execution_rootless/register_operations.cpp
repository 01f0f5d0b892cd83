/*
 * Binds the isolated command capability to one handler, which requires a root and picks the
 * backend on each call: the container runner when the image variable is found in the process
 * environment, otherwise the rootless runner. Both get the same root, query, path, cancel flag and
 * environment snapshot.
 */
#include "execution_rootless/register_operations.hpp"

#include <nlohmann/json.hpp>

#include "agent/operation_registry.hpp"
#include "common/program_environment.hpp"
#include "execution/container_runner.hpp"
#include "execution/sandbox_scripts.hpp"
#include "execution_rootless/rootless_runner.hpp"
#include "records/capability.hpp"

namespace kavro::execution_rootless {
namespace {

agent::OperationResult run_isolated_command(const agent::OperationContext& context) {
  const auto& proposal = context.operation.proposal;
  const auto environment = common::process_environment();
  if (common::environment_value(environment, execution::kSandboxImageVariable)) {
    return execution::run_container(context.root, proposal.query, proposal.path, context.cancel, environment);
  }
  // Only the rootless branch takes this text; the view borrows it from the context.
  const std::string_view harness = context.workspace_runner ? std::string_view(context.workspace_runner->text)
                                                            : execution::workspace_runner_script();
  return run_rootless(context.root, proposal.query, proposal.path, context.cancel, environment, harness);
}

}  // namespace

std::expected<void, std::string> register_operations(agent::OperationRegistry& registry) {
  return registry.add(records::capability::kIsolatedCommand, agent::OperationRoot::Required, run_isolated_command);
}

}  // namespace kavro::execution_rootless
