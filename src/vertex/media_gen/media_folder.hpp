#pragma once
// A chat's folder of generated media: "media/<chat id>" directly under the private storage root,
// created when missing (mode 0700) and held open while an item is written or read in it.
//
// Every name is reached from the folder above without following a link: a link at the root, at
// "media" or at the chat's folder is refused, so nothing of the store ever lies outside "media".
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/unique_fd.hpp"

namespace kavro::vertex::media_gen {

struct MediaFolder {
  common::UniqueFd fd;          // the chat's folder, O_DIRECTORY | O_NOFOLLOW
  std::filesystem::path path;   // root/media/<chat>
};

// Failures: "Chat inválido" (the chat id), "Almacenamiento rechazado" (the root, "media" or the
// chat's folder cannot be inspected or is a link), "No se pudo preparar la carpeta de medios"
// (a folder cannot be created or opened).
std::expected<MediaFolder, std::string> prepare_media_folder(const std::filesystem::path& root, std::string_view chat);

}  // namespace kavro::vertex::media_gen
