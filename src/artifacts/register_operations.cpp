/*
 * Connects five document exports to the operation registry. Four handlers build the complete
 * document in memory from the proposal's text and pass it to one shared write step, while DOCX
 * hands the text to a writer that also takes the root and path. A generator's failure leaves the
 * handler before the write step is reached, so no file is started for input that could not be
 * rendered. A constant table pairs each capability with its handler and preview, and registration
 * walks that table in order.
 */
#include "artifacts/register_operations.hpp"

#include <string_view>

#include <nlohmann/json.hpp>

#include "agent/operation_registry.hpp"
#include "artifacts/docx_writer.hpp"
#include "artifacts/new_file_preview.hpp"
#include "artifacts/pptx_deck.hpp"
#include "artifacts/svg_chart.hpp"
#include "artifacts/verified_artifact_write.hpp"
#include "artifacts/xlsx_table.hpp"
#include "common/try.hpp"
#include "common/utf8.hpp"
#include "pdf_processing/pdf_runtime.hpp"
#include "pdf_processing/text_export.hpp"
#include "records/capability.hpp"

namespace kavro::artifacts {
namespace {

using agent::OperationContext;
using agent::OperationResult;
namespace capability = records::capability;

// The document's bytes written as the new file at the proposal's path, then read back.
OperationResult write_document(const OperationContext& context, std::string_view format, const std::string& bytes) {
  return write_verified_artifact(context.root, context.operation.proposal.path, format, bytes);
}

// Does not go through write_document: the verified write keeps a fixed list of formats, and "docx"
// is not among them, so it would answer with a format mismatch.
OperationResult export_docx(const OperationContext& context) {
  const auto& proposal = context.operation.proposal;
  return write_docx_document(context.root, proposal.path, proposal.text);
}

OperationResult export_xlsx(const OperationContext& context) {
  return write_document(context, "xlsx", KAVRO_TRY(write_xlsx_table(context.operation.proposal.text)));
}

OperationResult export_pptx(const OperationContext& context) {
  return write_document(context, "pptx", KAVRO_TRY(write_pptx_deck(context.operation.proposal.text)));
}

// The capability speaks of a chart, but the format is "svg", which must match both the verified
// write's format list and the preview's file kind.
OperationResult export_chart(const OperationContext& context) {
  return write_document(context, "svg", KAVRO_TRY(write_chart_part(context.operation.proposal.text)));
}

// The PDF worker takes the path as the document's title, cut to the worker's title limit at a
// character boundary, so a long path never makes the text look refused.
OperationResult export_pdf(const OperationContext& context) {
  const auto& proposal = context.operation.proposal;
  const std::string path = common::utf8_lossy(proposal.path);
  // The title is only a view, so the converted path stays in a named local that outlives the
  // export call below.
  const std::string_view title = common::utf8_prefix_within(path, pdf_processing::kExportTitleMaxBytes);
  return write_document(context, "pdf",
                        KAVRO_TRY(pdf_processing::pdf_export_from_text(pdf_processing::pdf_runtime_from_process(),
                                                                       proposal.text, title, context.cancelled)));
}

struct Export {
  std::string_view capability;
  agent::OperationHandler run;
  agent::OperationPreview preview;  // the new document, of the export's file kind
};

// The kind given to each preview has to equal the format its handler writes, otherwise the person
// would be shown a different file type from the one created. A new export needs both in the same
// row.
constexpr Export kExports[] = {
    {capability::kExportDocx, export_docx,
     [](const std::string& root, const agent::Proposal& proposal) { return new_file_preview(root, proposal, "docx"); }},
    {capability::kExportXlsx, export_xlsx,
     [](const std::string& root, const agent::Proposal& proposal) { return new_file_preview(root, proposal, "xlsx"); }},
    {capability::kExportPptx, export_pptx,
     [](const std::string& root, const agent::Proposal& proposal) { return new_file_preview(root, proposal, "pptx"); }},
    {capability::kExportPdf, export_pdf,
     [](const std::string& root, const agent::Proposal& proposal) { return new_file_preview(root, proposal, "pdf"); }},
    {capability::kExportChart, export_chart,
     [](const std::string& root, const agent::Proposal& proposal) { return new_file_preview(root, proposal, "svg"); }},
};

}  // namespace

std::expected<void, std::string> register_operations(agent::OperationRegistry& registry) {
  for (const Export& entry : kExports) {
    // The first refused entry ends registration with its error, and the entries added before it
    // are not taken back here. The root is required because the handlers write beneath
    // context.root.
    KAVRO_TRY(registry.add(entry.capability, agent::OperationRoot::Required, entry.run, entry.preview));
  }
  return {};
}

}  // namespace kavro::artifacts
