#pragma once
// The agent's local tools as operations of the registry: list, read and search the authorised
// folder, check a JSON file, look at its git repository, run a fixed local command profile and
// inspect the project.
#include <expected>
#include <string>

namespace kavro::agent {
class OperationRegistry;
}

namespace kavro::local {

std::expected<void, std::string> register_operations(agent::OperationRegistry& registry);

}  // namespace kavro::local
