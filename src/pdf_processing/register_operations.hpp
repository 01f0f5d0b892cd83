#pragma once
// The PDF analysis as an operation of the registry: the text and pages of a PDF in the folder.
#include <expected>
#include <string>

namespace kavro::agent {
class OperationRegistry;
}

namespace kavro::pdf_processing {

std::expected<void, std::string> register_operations(agent::OperationRegistry& registry);

}  // namespace kavro::pdf_processing
