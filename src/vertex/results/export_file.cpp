#include "vertex/results/export_file.hpp"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "artifacts/new_file_write.hpp"
#include "artifacts/output_path_gate.hpp"
#include "common/digest.hpp"
#include "common/fail.hpp"
#include "common/try.hpp"
#include "vertex/results/chosen_folder.hpp"

namespace kavro::vertex {
namespace {

constexpr std::string_view kJsonExtension = "json";

constexpr artifacts::NewFileCodes kExportFileCodes{export_text::kNameTaken, artifacts::kFolderNotWritableText,
                                                   export_text::kWriteFailed, export_text::kWriteFailed,
                                                   export_text::kWriteFailed, export_text::kWriteFailed};

}  // namespace

std::expected<nlohmann::ordered_json, std::string> export_conversation(std::string_view text, bool all,
                                                                       const common::SaveDialog& dialog) {
  common::SaveDialogRequest request{std::string(export_text::kDialogTitle),
                                    {{"JSON", std::string(kJsonExtension)}},
                                    std::string(all ? export_text::kProposedAll : export_text::kProposedOne)};
  const std::optional<std::string> chosen = dialog ? dialog(request) : std::nullopt;
  if (!chosen || chosen->empty()) return common::fail(export_text::kCancelled);
  if (std::filesystem::path(*chosen).extension() != ".json") return common::fail(export_text::kExtensionRequired);
  const ChosenOutput output = KAVRO_TRY(chosen_output_folder(*chosen));
  const auto target = KAVRO_TRY(artifacts::artifact_output_path_validate(output.root, output.file_name, kJsonExtension,
                                                                         artifacts::RefusalReader::person));
  const std::string written = KAVRO_TRY(artifacts::write_new_file_read_back(
      target, output.root, text, text.size() + 1, kExportFileCodes, artifacts::FailedWrite::remove_file));
  nlohmann::ordered_json result;
  result["bytes"] = written.size();
  result["path"] = target.target;
  result["sha256"] = common::sha256_hex(written);
  result["status"] = export_text::kExportedStatus;
  return result;
}

}  // namespace kavro::vertex
