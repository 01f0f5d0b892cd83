#pragma once
// The folder and file name of a path the person chose in a save dialog, checked as a folder the
// person may write into: the canonical folder becomes the root of the new file.
#include <expected>
#include <string>
#include <string_view>

namespace kavro::vertex {

inline constexpr std::string_view kFolderRequiredText = "Carpeta requerida";
inline constexpr std::string_view kNameInvalidText = "Nombre inválido";

struct ChosenOutput {
  std::string root;       // the canonical parent folder
  std::string file_name;  // the chosen name, valid UTF-8
};

// Errors: "Carpeta requerida" (no parent folder), the codes of local::authorize_workspace_root,
// "Nombre inválido" (a name that is not UTF-8 text, or holds a NUL).
std::expected<ChosenOutput, std::string> chosen_output_folder(const std::string& chosen);

// The chosen file name's extension: the text after its last ".", empty when it has none.
std::string_view chosen_extension(std::string_view file_name);

}  // namespace kavro::vertex
