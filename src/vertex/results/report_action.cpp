/*
 * Carries out what the person asks for a finished report: save it to a chosen place, open it, or
 * show it in its folder. Each run first writes a managed copy into the private folder. Opening and
 * revealing hand that copy to the desktop, while saving renders the report text again and writes
 * it as Word, PDF or Markdown, by the extension chosen. The outcomes of both ways end in one
 * record type, whose status tells a verified save from a request passed to the desktop.
 */
#include "vertex/results/report_action.hpp"

#include <atomic>

#include <nlohmann/json.hpp>

#include "artifacts/docx_writer.hpp"
#include "artifacts/new_file_write.hpp"
#include "artifacts/output_path_gate.hpp"
#include "artifacts/verified_artifact_write.hpp"
#include "common/digest.hpp"
#include "common/fail.hpp"
#include "common/try.hpp"
#include "common/unicode_case.hpp"
#include "common/utf8.hpp"
#include "managed_reports/managed_report.hpp"
#include "pdf_processing/text_export.hpp"
#include "records/record_table.hpp"
#include "response_delivery/document_blocks.hpp"
#include "vertex/connection/history_report.hpp"
#include "vertex/results/chosen_folder.hpp"

namespace kavro::vertex {
namespace {

namespace text = report_action_text;
using nlohmann::json;

constexpr std::string_view kMarkdownSuffix = ".md";
constexpr std::size_t kProposedNameMaxCharacters = 100;

// Unlike the export's codes, these keep the write, seek, read and comparison failures apart.
constexpr artifacts::NewFileCodes kMarkdownFileCodes{text::kNameTaken, artifacts::kFolderNotWritableText,
                                                     text::kWriteFailed, text::kSeekFailed,
                                                     text::kReadFailed, text::kMismatch};

// Removes the suffix as often as it repeats: "plan.md.md" becomes "plan". The match is
// case-sensitive, so "plan.MD" stays whole.
std::string_view without_markdown_suffixes(std::string_view name) {
  while (name.ends_with(kMarkdownSuffix)) name.remove_suffix(kMarkdownSuffix.size());
  return name;
}

// The format a chosen name asks for: its extension in lower case; "docx" without one.
std::string chosen_format(std::string_view file_name) {
  // "Informe.PDF" gives "pdf" and "informe" gives "docx"; an extension with no writer of its own,
  // such as "txt", is returned as it is and takes the Markdown way.
  const std::string_view extension = chosen_extension(file_name);
  if (extension.empty()) return "docx";
  return common::lower_case_unicode(extension);
}

std::expected<json, std::string> save_markdown(const ChosenOutput& output, const std::string& document) {
  const auto target = KAVRO_TRY(
      artifacts::artifact_output_path_validate(output.root, output.file_name, "md", artifacts::RefusalReader::person));
  // One byte more than written is asked back, so a longer file shows as a difference.
  const std::string read_back = KAVRO_TRY(artifacts::write_new_file_read_back(
      target, output.root, document, document.size() + 1, kMarkdownFileCodes, artifacts::FailedWrite::remove_file));
  json result = json::object();
  result["bytes"] = read_back.size();
  result["path"] = target.target;
  // Size and digest describe the bytes read back from the file, so the receipt speaks of what is
  // on disk.
  result["sha256"] = common::sha256_hex(read_back);
  result["status"] = records::enum_name(ReportActionStatus::SAVED_AND_READBACK_VERIFIED);
  return result;
}

// Gives the Word and PDF receipts the same status as the Markdown one, replacing whatever status
// the writer set. The receipt's other keys stay, and an error passes through unchanged.
std::expected<json, std::string> as_saved(std::expected<json, std::string> receipt) {
  if (receipt) (*receipt)["status"] = records::enum_name(ReportActionStatus::SAVED_AND_READBACK_VERIFIED);
  return receipt;
}

// The format is known only after the dialog, from the name the person typed; the filter picked
// there is not consulted.
std::expected<json, std::string> save_report(std::string_view report, std::string_view title,
                                             const ReportActionServices& services) {
  common::SaveDialogRequest request{std::string(text::kDialogTitle),
                                    {{"Word", "docx"}, {"PDF", "pdf"}, {"Markdown", "md"}},
                                    report_proposed_name(title)};
  const std::optional<std::string> chosen = services.save_dialog ? services.save_dialog(request) : std::nullopt;
  if (!chosen || chosen->empty()) return common::fail(text::kCancelled);
  const ChosenOutput output = KAVRO_TRY(chosen_output_folder(*chosen));
  const std::string format = chosen_format(output.file_name);
  // Rendered once, before the format is chosen, so the three writers start from the same text.
  const std::string document = response_delivery::render_document_blocks(report);
  if (format == "pdf") {
    // The PDF export takes a cancellation flag, but a save offers no way to cancel, so this one
    // stays false throughout.
    const std::atomic<bool> never_cancelled{false};
    const std::string pdf = KAVRO_TRY(
        pdf_processing::pdf_export_from_text(services.pdf_runtime, document, output.file_name, never_cancelled));
    return as_saved(
        artifacts::write_verified_artifact(output.root, output.file_name, "pdf", pdf, artifacts::RefusalReader::person));
  }
  if (format == "docx") {
    return as_saved(
        artifacts::write_docx_document(output.root, output.file_name, document, artifacts::RefusalReader::person));
  }
  // Everything that is neither "pdf" nor "docx" arrives here, and the path gate is then asked for
  // an "md" name.
  return save_markdown(output, document);
}

}  // namespace

const records::RecordTable& record_table(std::type_identity<ReportActionDone>) {
  using namespace records;
  // Keys the table does not name are kept in `receipt` instead of being refused, because the
  // writers' receipts may carry more than these. The members omitted when absent let one record
  // serve both a save and a desktop request.
  static const RecordTable table("ReportActionDone", keep_undeclared<&ReportActionDone::receipt>(), {
      omitted_when_absent<&ReportActionDone::action>("action"),
      omitted_when_absent<&ReportActionDone::bytes>("bytes"),
      omitted_when_absent<&ReportActionDone::interpretation>("interpretation"),
      required<&ReportActionDone::path>("path"),
      omitted_when_absent<&ReportActionDone::sha256>("sha256"),
      required<&ReportActionDone::status>("status"),
  });
  return table;
}

// The match is exact: "Save" or an empty text gives nothing, which leaves the refusal to the
// caller.
std::optional<ReportAction> report_action_from_text(std::string_view action) {
  if (action == "save") return ReportAction::save;
  if (action == "open") return ReportAction::open;
  if (action == "reveal") return ReportAction::reveal;
  return std::nullopt;
}

// Meant for an outcome other than `opened`. That one and `not_started` leave the switch and get
// the general text, as does any value the switch does not name.
std::string_view open_failure_text(platform::DesktopOpen outcome) {
  switch (outcome) {
    case platform::DesktopOpen::no_opener: return text::kOpenNoOpener;
    case platform::DesktopOpen::target_missing: return text::kOpenTargetMissing;
    case platform::DesktopOpen::no_application: return text::kOpenNoApplication;
    case platform::DesktopOpen::failed: return text::kOpenDesktopFailed;
    case platform::DesktopOpen::timed_out: return text::kOpenTimedOut;
    case platform::DesktopOpen::opened:
    case platform::DesktopOpen::not_started: break;
  }
  return text::kOpenFailed;
}

std::string report_proposed_name(std::string_view title) {
  const std::string_view cut = common::first_scalars(without_markdown_suffixes(title), kProposedNameMaxCharacters);
  std::string name(common::trim_unicode_whitespace(cut));
  if (name.empty()) name = kDefaultReportTitle;
  name += kMarkdownSuffix;
  return std::string(without_markdown_suffixes(name));
}

std::expected<ReportActionDone, std::string> report_action_run(const std::filesystem::path& private_folder,
                                                              std::string_view id, std::string_view report,
                                                              ReportAction action, std::string_view title,
                                                              const ReportActionServices& services) {
  // The managed copy comes first for a save too, so a failure to write it ends the action before
  // any dialog is shown.
  const auto copy = KAVRO_TRY(managed_reports::managed_report_write(private_folder, id, report));
  if (copy.path.empty()) return common::fail(text::kNoPath);
  if (action == ReportAction::save) {
    // The writers' receipts, taken whole: the keys this record names and the rest as they are.
    return records::from_json_value<ReportActionDone>(KAVRO_TRY(save_report(report, title, services)));
  }

  const std::string path = copy.path.string();
  // A service left unset yields `not_started` below, so the person gets an error and not a silent
  // success.
  const auto& hand_over = action == ReportAction::open ? services.open_file : services.reveal_file;
  const auto outcome = hand_over ? hand_over(path) : platform::DesktopOpen::not_started;
  if (outcome != platform::DesktopOpen::opened) return common::fail(open_failure_text(outcome));
  // The status claims only that the desktop accepted the request. `bytes` and `sha256` stay unset,
  // since nothing was saved to a chosen place.
  return ReportActionDone{.action = action == ReportAction::open ? DesktopHandOver::open : DesktopHandOver::reveal,
                          .interpretation = std::string(text::kOpenInterpretation),
                          .path = path,
                          .status = ReportActionStatus::USER_REQUESTED_OPEN_DISPATCHED};
}

}  // namespace kavro::vertex
