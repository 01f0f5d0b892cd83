/*
 * Splits a path picked in a save dialog into an authorized folder and a file name, and reads a
 * name's extension.
 */
#include "vertex/results/chosen_folder.hpp"

#include <filesystem>

#include "common/fail.hpp"
#include "common/try.hpp"
#include "common/utf8.hpp"
#include "local/path_rules.hpp"

namespace kavro::vertex {

std::expected<ChosenOutput, std::string> chosen_output_folder(const std::string& chosen) {
  const std::filesystem::path path(chosen);
  const std::filesystem::path parent = path.parent_path();
  // "informe.pdf" has no parent folder and "/tmp/" has no file name, so both are refused before
  // any folder is authorized.
  if (parent.empty() || !path.has_filename()) return common::fail(kFolderRequiredText);
  std::string root = KAVRO_TRY(local::authorize_workspace_root(parent.string()));
  std::string name = path.filename().string();
  // A NUL would cut the name short in the system calls that create the file.
  if (!common::is_valid_utf8(name) || name.find('\0') != std::string::npos) return common::fail(kNameInvalidText);
  return ChosenOutput{std::move(root), std::move(name)};
}

// "a.tar.gz" gives "gz", while "a" and "a." both give an empty text.
std::string_view chosen_extension(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : file_name.substr(dot + 1);
}

}  // namespace kavro::vertex
