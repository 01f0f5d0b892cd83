/*
 * Compares the runtime folder with the compiled-in manifest and returns the descriptors that hold
 * it. The root is pinned first, then the folder's manifest is compared, then each listed file is
 * opened, measured and hashed, and last a walk of the tree collects the names really there. The
 * order matters: the manifest's entries are used only after the text has matched, and the final
 * comparison needs both the listed and the found names. All steps share the pins, whose first
 * element is the root throughout, because the later steps only append.
 */
#include "pdf_processing/runtime_check.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/digest.hpp"
#include "common/fail.hpp"
#include "common/try.hpp"
#include "common/utf8.hpp"
#include "local/file_handle.hpp"
#include "pdf_processing/pdf_codes.hpp"
#include "private_storage/handle_scope.hpp"
#include "records/json_text_reader.hpp"

namespace kavro::pdf_processing {
namespace {

using common::UniqueFd;
using nlohmann::json;
namespace fs = std::filesystem;

constexpr std::string_view kManifestName = "manifest.json";
constexpr std::string_view kInstalledStatus = "PRIVATE_RUNTIME_INSTALLED";

using common::fail;

// Step 1 and 2: the canonical runtime root beside the executable.
std::expected<fs::path, std::string> runtime_root(const PdfRuntime& runtime) {
  // The error already stored in the runtime is passed on unchanged.
  if (!runtime.executable_folder) return std::unexpected(runtime.executable_folder.error());
  const fs::path folder = *runtime.executable_folder / "runtime" / "pdf";
  std::error_code error;
  // is_directory follows links and canonical resolves them, so the later scope checks work on the
  // resolved folder. The error after canonical covers a folder that disappears between the two
  // calls.
  if (!fs::is_directory(folder, error)) return fail(code::kRuntimeNotInstalled);
  fs::path canonical = fs::canonical(folder, error);
  if (error) return fail(code::kRuntimeUnavailable);
  return canonical;
}

// Steps 6 and 7: the identity the compiled-in manifest names.
std::expected<RuntimeIdentity, std::string> manifest_identity(const json& manifest) {
  const auto status = manifest.find("status");
  const auto python = manifest.find("python");
  const auto dependencies = manifest.find("dependencies");
  // The type of each value is tested before it is read, because get_ref throws on a value of
  // another type. An empty dependencies object is accepted and gives an empty map.
  if (status == manifest.end() || *status != kInstalledStatus || python == manifest.end() || !python->is_string() ||
      python->get_ref<const std::string&>().empty() || dependencies == manifest.end() || !dependencies->is_object()) {
    return fail(code::kIdentityMismatch);
  }
  RuntimeIdentity identity;
  identity.python = python->get<std::string>();
  for (const auto& [name, version] : dependencies->items()) {
    if (!version.is_string()) return fail(code::kIdentityMismatch);
    identity.dependencies.emplace(name, version.get<std::string>());
  }
  return identity;
}

// Step 9.2: a listed path is plain names separated by "/", none of them empty, "." or "..".
bool listed_path_allowed(std::string_view path) {
  // Backslashes and colons are refused anywhere in the path, so "/" is the one separator the rest
  // of the code has to handle.
  if (path.empty() || path.find_first_of("\\:") != std::string_view::npos) return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find('/', start);
    const std::string_view name = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Empty names catch a leading, doubled or final slash: "/a", "a//b" and "a/" all fail here. A
    // path that passes is therefore relative and cannot climb above the root.
    if (name.empty() || name == "." || name == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

// Opens a listed file below the root, its folders reached from the root without following links.
std::expected<UniqueFd, std::string> open_listed(int root_fd, const fs::path& root, std::string_view path) {
  // For "lib/core/a.py" the loop collects "lib" and "core", and what follows the last slash,
  // "a.py", is the file's name.
  std::vector<std::string_view> folders;
  std::size_t start = 0;
  for (std::size_t slash; (slash = path.find('/', start)) != std::string_view::npos; start = slash + 1) {
    folders.push_back(path.substr(start, slash - start));
  }
  const std::string name(path.substr(start));
  if (folders.empty()) return pdf_open_source_file_at(root_fd, name, root);
  // The descent starts from a duplicate because UniqueFd closes what it owns, and root_fd still
  // belongs to the pins. The number 3 keeps the duplicate off the standard streams.
  UniqueFd folder(::fcntl(root_fd, F_DUPFD_CLOEXEC, 3));
  for (std::string_view part : folders) {
    // On the first turn this tests the duplicate made above.
    if (!folder) return fail(code::kFileUnavailable);
    const std::string name(part);
    struct stat info {};
    if (::fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(info.st_mode)) {
      return fail(code::kLinkDenied);
    }
    folder = UniqueFd(::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) return fail(errno == ELOOP ? code::kLinkDenied : code::kFileUnavailable);
  }
  return pdf_open_source_file_at(folder.get(), name, root);
}

// Step 9: every listed file opened, measured and hashed; the open files join the pins.
std::expected<std::set<std::string>, std::string> check_listed_files(const json& files, CheckedRuntime& checked,
                                                                    const std::atomic<bool>& cancel,
                                                                    common::WaitClock& clock) {
  // manifest.json counts as listed from the start, since the walk will find it too. A manifest
  // that lists itself is therefore refused as a duplicate.
  std::set<std::string> listed{std::string(kManifestName)};
  for (const json& entry : files) {
    const auto path = entry.is_object() ? entry.find("path") : entry.end();
    if (!entry.is_object() || path == entry.end() || !path->is_string()) {
      return fail(code::kManifestPathInvalid);
    }
    const std::string& text = path->get_ref<const std::string&>();
    // The insert does two jobs: it records the path for the final comparison and fails on a path
    // listed twice.
    if (!listed_path_allowed(text) || !listed.insert(text).second) return fail(code::kManifestPathDenied);

    auto file = KAVRO_TRY(open_listed(checked.pins.front().get(), checked.root, text));
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return fail(code::kRuntimeMetadataFailed);
    // The size comes from the open descriptor, so it belongs to the same file that is hashed
    // below.
    const auto size = static_cast<std::uint64_t>(info.st_size);
    const auto bytes = entry.find("bytes");
    // Size is settled before any hashing, so an oversized file costs no reading. Only a value held
    // as an unsigned integer passes; a signed or floating one is refused even if it is equal.
    if (size > kRuntimeFileMaxBytes || bytes == entry.end() || !bytes->is_number_unsigned() ||
        bytes->get<std::uint64_t>() != size) {
      return fail(code::kRuntimeFileSizeMismatch);
    }
    // The time limit starts afresh for each file, so the whole check may take longer than one
    // limit. The cancel flag is looked at before every chunk.
    auto digest = KAVRO_TRY(pdf_hash_source(file.get(), cancel, clock));
    const auto sha256 = entry.find("sha256");
    if (sha256 == entry.end() || !sha256->is_string() || sha256->get_ref<const std::string&>() != digest) {
      return fail(code::kRuntimeFileHashMismatch);
    }
    // A file joins the pins only after its digest has matched, and from then on stays open with
    // them.
    checked.pins.push_back(std::move(file));
  }
  return listed;
}

// What the walk has found so far: the files by their paths relative to the root, and the folders
// it pinned.
struct Walk {
  std::set<std::string> found;
  // One Walk serves the whole recursion, so the limits count the entire tree and not a single
  // folder.
  std::size_t folders = 0;
};

// Step B: the files under `folder_fd`, by their paths relative to the root; the folders below it
// join the pins.
std::expected<void, std::string> walk(int folder_fd, const std::string& prefix, const fs::path& root, Walk& seen,
                                      PinnedFolders& pins) {
  struct stat own {};
  if (::fstat(folder_fd, &own) != 0 || !S_ISDIR(own.st_mode)) return fail(code::kRuntimeLinkDenied);
  // closedir also closes the descriptor under the listing, so the listing gets a duplicate and
  // folder_fd stays open for its owner. Duplicates share one read position, which is why the
  // listing is rewound before its first entry.
  const int listing_fd = ::fcntl(folder_fd, F_DUPFD_CLOEXEC, 3);
  DIR* listing = listing_fd >= 0 ? ::fdopendir(listing_fd) : nullptr;
  if (listing == nullptr) {
    // Once fdopendir succeeds the listing owns the descriptor; after a failure it must be closed
    // here.
    if (listing_fd >= 0) ::close(listing_fd);
    return fail(code::kRuntimeReadFailed);
  }
  struct Closer {
    DIR* listing;
    ~Closer() { ::closedir(listing); }
  } closer{listing};
  ::rewinddir(listing);
  for (;;) {
    // readdir returns null both at the end and on an error, and only errno tells them apart.
    // Without this reset an old value could turn a normal end into a failure.
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) {
      if (errno != 0) return fail(code::kRuntimeReadFailed);
      return {};
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Folders are limited too, so that no tree of empty folders can take the walk deeper without end.
    if (seen.found.size() > kRuntimeMaxFiles || seen.folders > kRuntimeMaxFiles) {
      // The test runs before an entry is added: 2,000 listed files and manifest.json make 2,001
      // names and pass, but any further entry is refused.
      return fail(code::kRuntimeFileCountLimit);
    }
    struct stat info {};
    if (::fstatat(folder_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      return fail(code::kRuntimeReadFailed);
    }
    if (S_ISLNK(info.st_mode)) return fail(code::kRuntimeFileTypeDenied);
    // Paths are built in the manifest's form: the prefix "lib/" and the name "a.py" give
    // "lib/a.py", and the root's prefix is empty.
    const std::string relative = prefix + common::utf8_lossy(name);
    if (S_ISDIR(info.st_mode)) {
      UniqueFd folder(::openat(folder_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!folder) return fail(errno == ELOOP ? code::kParentLinkDenied : code::kParentPinFailed);
      KAVRO_TRY(private_storage::verify_handle_within_scope(folder.get(), root));
      struct stat opened {};
      if (::fstat(folder.get(), &opened) != 0) return fail(code::kParentMetadataFailed);
      // Device and inode together identify the folder, so a different one put under the name
      // between the look and the open is noticed.
      if (opened.st_dev != info.st_dev || opened.st_ino != info.st_ino) {
        return fail(code::kParentLinkDenied);
      }
      // The number is kept because the move empties `folder`, and the recursion may make the pins
      // vector reallocate. The descriptor itself stays open in the pins.
      const int opened_fd = folder.get();
      pins.push_back(std::move(folder));
      ++seen.folders;
      KAVRO_TRY(walk(opened_fd, relative + "/", root, seen, pins));
      continue;
    }
    // Whatever is neither a link nor a folder is recorded, a FIFO or socket included, so an
    // unlisted one also breaks the final comparison.
    seen.found.insert(relative);
  }
}

}  // namespace

std::expected<CheckedRuntime, std::string> pdf_runtime_check(const PdfRuntime& runtime, const std::atomic<bool>& cancel) {
  common::SteadyWaitClock steady;
  common::WaitClock& clock = runtime.clock != nullptr ? *runtime.clock : steady;

  CheckedRuntime checked;
  auto root = KAVRO_TRY(runtime_root(runtime));
  checked.root = std::move(root);

  // Step 3: the root pinned, then the manifest opened under it.
  const fs::path manifest_path = checked.root / kManifestName;
  // The manifest lies directly in the root, so the chain holds the root alone. That makes
  // pins.front() the root's descriptor for every step below.
  auto chain = KAVRO_TRY(pdf_pin_parent_chain(checked.root, manifest_path));
  checked.pins = std::move(chain);
  auto manifest_file =
      KAVRO_TRY(pdf_open_source_file_at(checked.pins.front().get(), std::string(kManifestName), checked.root));

  // Steps 4 and 5: the folder's manifest is the compiled-in one, byte for byte.
  auto manifest_bytes = local::read_up_to(manifest_file.get(), kManifestReadBytes);
  if (!manifest_bytes) return fail(code::kManifestReadFailed);
  if (*manifest_bytes != runtime.manifest_text) return fail(code::kManifestMismatch);
  checked.pins.push_back(std::move(manifest_file));
  // The digest is taken of the compiled-in text, which at this point equals the bytes read from
  // the folder.
  checked.manifest_sha256 = common::sha256_hex(runtime.manifest_text);

  // Steps 6 to 8.
  const json manifest = records::read_json_text_or_discarded(runtime.manifest_text);
  if (manifest.is_discarded() || !manifest.is_object()) return fail(code::kManifestInvalid);
  auto identity = KAVRO_TRY(manifest_identity(manifest));
  checked.identity = std::move(identity);
  const auto files = manifest.find("files");
  if (files == manifest.end() || !files->is_array()) return fail(code::kManifestFilesRequired);
  // An empty list is refused as well, so a manifest cannot pass without naming at least one file.
  if (files->empty() || files->size() > kRuntimeMaxFiles) return fail(code::kManifestFileCountInvalid);

  // Steps 9 to 11.
  auto listed = KAVRO_TRY(check_listed_files(*files, checked, cancel, clock));
  Walk seen;
  KAVRO_TRY(walk(checked.pins.front().get(), "", checked.root, seen, checked.pins));
  // Equality works both ways: an extra file appears only in `found`, and a listed file that has
  // gone since its check only in `listed`.
  if (seen.found != listed) return fail(code::kRuntimeUnmanifestedFiles);
  return checked;
}

}  // namespace kavro::pdf_processing
