#pragma once
// The dependency fetch as an operation of the registry: the ecosystem in the query, the folder in
// the path, answered with its receipt.
#include <expected>
#include <string>

namespace kavro::agent {
class OperationRegistry;
}

namespace kavro::dependencies {

std::expected<void, std::string> register_operations(agent::OperationRegistry& registry);

}  // namespace kavro::dependencies
