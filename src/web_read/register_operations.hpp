#pragma once
// The web read as an operation of the registry: a public page or PDF read as a guarded source.
#include <expected>
#include <string>

namespace kavro::agent {
class OperationRegistry;
}

namespace kavro::web_read {

std::expected<void, std::string> register_operations(agent::OperationRegistry& registry);

}  // namespace kavro::web_read
