#pragma once
// Opening the files a PDF job reads, and the folders above them, so that the job works on what
// was checked: every open refuses links, every descriptor is checked to lie under its authorised
// folder, a file must have exactly one hard link, and the descriptors stay open until the job
// ends. Linux has no sharing modes that keep other processes from writing, moving or deleting an
// open file; the folders are reached one name at a time from the folder above (openat), and the
// bytes themselves are proved by their digest, which the worker computes again over what it
// parses.
#include <atomic>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/unique_fd.hpp"
#include "common/wait_clock.hpp"

namespace kavro::pdf_processing {

// Open folders from an authorised root down to a file's folder, root first.
using PinnedFolders = std::vector<common::UniqueFd>;

// Opens the regular file `name` of the folder `folder_fd` (AT_FDCWD for a path from the current
// folder, or an absolute path) for reading, without following a link, and checks it:
// "PDF_LINK_DENIED" (a link, or its metadata cannot be read, or another object took its place
// while it was opened), "PDF_FILE_UNAVAILABLE" (it cannot be opened, or it is not a regular
// file), "HANDLE_PATH_ERROR" / "HANDLE_SCOPE_DENIED" (it lies outside `root`, which must be
// canonical), "Archivo con enlaces múltiples bloqueado", "PDF_METADATA_UNAVAILABLE". No failure
// leaves the file open.
std::expected<common::UniqueFd, std::string> pdf_open_source_file_at(int folder_fd, const std::string& name,
                                                                     const std::filesystem::path& root);

// The same for a path.
std::expected<common::UniqueFd, std::string> pdf_open_source_file(const std::filesystem::path& path,
                                                                   const std::filesystem::path& root);

// Opens every folder from the canonical `root` down to the parent of `path` (the root alone when
// `path` lies directly in it), each reached from the one above without following links:
// "PDF_PARENT_REQUIRED" (no parent), "PDF_SCOPE_DENIED" (the parent is not `root` or below it,
// compared by components; nothing is opened), "PDF_PARENT_LINK_DENIED" (a folder is a link, or
// another object took its place while it was opened), "PDF_PARENT_PIN_FAILED",
// "HANDLE_PATH_ERROR" / "HANDLE_SCOPE_DENIED", "PDF_PARENT_METADATA_FAILED". On failure nothing
// stays open.
std::expected<PinnedFolders, std::string> pdf_pin_parent_chain(const std::filesystem::path& root,
                                                                const std::filesystem::path& path);

// The time one file may take to hash.
inline constexpr std::chrono::seconds kHashTimeLimit{30};
// The size of each read of the hash.
inline constexpr std::size_t kHashChunkBytes = 65'536;

// The SHA-256 of `fd` from its current position to its end, as 64 lower-case hexadecimal
// characters, read in 64 KiB chunks. Before each chunk: "PDF_CANCELLED_BEFORE_DISPATCH" once
// `cancel` is set, "PDF_SOURCE_HASH_TIMEOUT" once more than 30 s of `clock` have passed since the
// start. A read error: "PDF_READ_FAILED".
std::expected<std::string, std::string> pdf_hash_source(int fd, const std::atomic<bool>& cancel,
                                                        common::WaitClock& clock);

}  // namespace kavro::pdf_processing
