/*
 * Connects the PDF analysis capability to the text extraction, so that the registry can run it on
 * a file of the operation's root.
 */
#include "pdf_processing/register_operations.hpp"

#include <optional>

#include <nlohmann/json.hpp>

#include "agent/operation_registry.hpp"
#include "common/try.hpp"
#include "pdf_processing/pdf_runtime.hpp"
#include "pdf_processing/text_extraction.hpp"
#include "records/capability.hpp"

namespace kavro::pdf_processing {
namespace {

agent::OperationResult analyze_pdf(const agent::OperationContext& context) {
  // The runtime is looked up anew for each operation, and nullopt means that no earlier digest has
  // to match.
  return pdf_extract_pinned(pdf_runtime_from_process(), context.root, context.operation.proposal.path,
                            context.cancelled, std::nullopt);
}

}  // namespace

std::expected<void, std::string> register_operations(agent::OperationRegistry& registry) {
  return registry.add(records::capability::kPdfAnalysis, agent::OperationRoot::Required, analyze_pdf);
}

}  // namespace kavro::pdf_processing
