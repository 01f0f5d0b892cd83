#pragma once
// The isolated command as an operation of the registry: a fixed profile run in a throw-away
// container when an image is configured (even as an empty value, which the runner then refuses),
// else in the rootless sandbox.
#include <expected>
#include <string>

namespace kavro::agent {
class OperationRegistry;
}

namespace kavro::execution_rootless {

std::expected<void, std::string> register_operations(agent::OperationRegistry& registry);

}  // namespace kavro::execution_rootless
