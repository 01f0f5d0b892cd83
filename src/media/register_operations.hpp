#pragma once
// The media tools as operations of the registry: the audio and video probes and audio mastering.
#include <expected>
#include <string>

namespace kavro::agent {
class OperationRegistry;
}

namespace kavro::media {

std::expected<void, std::string> register_operations(agent::OperationRegistry& registry);

}  // namespace kavro::media
