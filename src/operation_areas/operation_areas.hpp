#pragma once
// The one list of the areas that add operations to the agent's registry.
#include <expected>
#include <memory>
#include <string>

#include "agent/operation_registry.hpp"

namespace kavro::operation_areas {

// A registry holding the runtime's own operations and those of every tool area. Built once, at
// start; an error names a capability two areas added, a fault of the build.
std::expected<std::shared_ptr<const agent::OperationRegistry>, std::string> build_operation_registry();

}  // namespace kavro::operation_areas
