#pragma once
// The exports as operations of the registry: a DOCX, XLSX, PPTX, SVG chart or PDF document
// built from the proposal's text and written as a new file at its path.
#include <expected>
#include <string>

namespace kavro::agent {
class OperationRegistry;
}

namespace kavro::artifacts {

std::expected<void, std::string> register_operations(agent::OperationRegistry& registry);

}  // namespace kavro::artifacts
