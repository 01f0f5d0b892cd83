/*
 * Asks the person where to save an export and writes the text there, refusing before any write
 * when the choice is unusable. The chosen path passes from the dialog through the folder check and
 * the output path gate to the writer. The result is built from the bytes read back, not from the
 * text handed in.
 */
#include "vertex/results/export_file.hpp"

#include <filesystem>

#include "artifacts/new_file_write.hpp"
#include "artifacts/output_path_gate.hpp"
#include "common/digest.hpp"
#include "common/fail.hpp"
#include "common/try.hpp"
#include "records/record_table.hpp"
#include "vertex/results/chosen_folder.hpp"

namespace kavro::vertex {
namespace {

constexpr std::string_view kJsonExtension = "json";

// The last four failures share one message, so the person learns that the save failed but not at
// which step.
constexpr artifacts::NewFileCodes kExportFileCodes{export_text::kNameTaken, artifacts::kFolderNotWritableText,
                                                   export_text::kWriteFailed, export_text::kWriteFailed,
                                                   export_text::kWriteFailed, export_text::kWriteFailed};

}  // namespace

const records::RecordTable& record_table(std::type_identity<ExportDone>) {
  using namespace records;
  static const RecordTable table("ExportDone", refuse_undeclared, {
      required<&ExportDone::bytes>("bytes"),
      required<&ExportDone::conversations>("conversations"),
      required<&ExportDone::path>("path"),
      required<&ExportDone::sha256>("sha256"),
      required<&ExportDone::status>("status"),
  });
  return table;
}

// `all` changes only the name the dialog proposes; what is written depends on `text` alone.
std::expected<ExportDone, std::string> export_conversation(std::string_view text, bool all,
                                                           const common::SaveDialog& dialog) {
  common::SaveDialogRequest request{std::string(export_text::kDialogTitle),
                                    {{"JSON", std::string(kJsonExtension)}},
                                    std::string(all ? export_text::kProposedAll : export_text::kProposedOne)};
  // Without a dialog function the export ends as cancelled, as it does when the person closes the
  // dialog.
  const std::optional<std::string> chosen = dialog ? dialog(request) : std::nullopt;
  if (!chosen || chosen->empty()) return common::fail(export_text::kCancelled);
  // "a.JSON" is refused, and so is a file named just ".json", which has no extension under the
  // filesystem library's rules.
  if (std::filesystem::path(*chosen).extension() != ".json") return common::fail(export_text::kExtensionRequired);
  const ChosenOutput output = KAVRO_TRY(chosen_output_folder(*chosen));
  const auto target = KAVRO_TRY(artifacts::artifact_output_path_validate(output.root, output.file_name, kJsonExtension,
                                                                         artifacts::RefusalReader::person));
  const std::string written = KAVRO_TRY(artifacts::write_new_file_read_back(
      target, output.root, text, text.size() + 1, kExportFileCodes, artifacts::FailedWrite::remove_file));
  // `conversations` stays 0 here, because the text arrives without its count.
  return ExportDone{.bytes = written.size(), .path = target.target, .sha256 = common::sha256_hex(written)};
}

}  // namespace kavro::vertex
