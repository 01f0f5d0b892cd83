/*
 * Builds the agent's operation registry by passing one object to each area in turn, which adds its
 * own operations to it. The first area to fail ends the build and its error goes to the caller, so
 * a partly filled registry is never returned.
 */
#include "operation_areas/operation_areas.hpp"

#include "artifacts/register_operations.hpp"
#include "common/try.hpp"
#include "dependencies/register_operations.hpp"
#include "execution_rootless/register_operations.hpp"
#include "flow_control/operation_executor.hpp"
#include "local/register_operations.hpp"
#include "media/register_operations.hpp"
#include "pdf_processing/register_operations.hpp"
#include "web_read/register_operations.hpp"

namespace kavro::operation_areas {

std::expected<std::shared_ptr<const agent::OperationRegistry>, std::string> build_operation_registry() {
  auto registry = std::make_shared<agent::OperationRegistry>();
  KAVRO_TRY(flow_control::register_operations(*registry));
  KAVRO_TRY(local::register_operations(*registry));
  KAVRO_TRY(artifacts::register_operations(*registry));
  KAVRO_TRY(pdf_processing::register_operations(*registry));
  KAVRO_TRY(media::register_operations(*registry));
  KAVRO_TRY(web_read::register_operations(*registry));
  KAVRO_TRY(execution_rootless::register_operations(*registry));
  KAVRO_TRY(dependencies::register_operations(*registry));
  // The pointer becomes one to const here, so callers cannot add operations through it.
  return registry;
}

}  // namespace kavro::operation_areas
