#pragma once
// A folder opened for the intake's file work and held open while the work runs: the registry's
// load and save, the local analysis of a stored reference and the saving of an image.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/unique_fd.hpp"

namespace kavro::intake {

inline constexpr std::string_view kDirectoryLinkedText = "Directorio enlazado no permitido";
inline constexpr std::string_view kDirectoryUnavailableText = "Directorio no disponible";

// Opens the folder `folder` itself, never through a link: "Directorio enlazado no permitido"
// when its own metadata cannot be read or it is a symbolic link, "Directorio no disponible" when
// it cannot be opened as a folder, and the scope check's "HANDLE_PATH_ERROR" or
// "HANDLE_SCOPE_DENIED" when the opened folder does not lie at or under `folder` (which must
// therefore be canonical).
std::expected<common::UniqueFd, std::string> open_guarded_directory(const std::filesystem::path& folder);

}  // namespace kavro::intake
