/*
 * Loads and saves the stored references as one size-limited JSON file in a private folder. Loading
 * is all or nothing: the file is reached through an open folder handle, and one unacceptable or
 * repeated entry rejects it whole, leaving a state marked unavailable. Saving sorts the entries,
 * serialises them, checks the file about to be replaced and writes through a pending file. The
 * loaded registry sits behind a lock in IntakeState, while the save takes a plain reference and
 * locks nothing itself.
 */
#include "intake/reference_registry.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "common/clock.hpp"
#include "common/fail.hpp"
#include "common/file_links.hpp"
#include "common/identifier.hpp"
#include "common/state_file.hpp"
#include "common/stored_state_file.hpp"
#include "common/try.hpp"
#include "intake/attachment_read.hpp"
#include "intake/guarded_directory.hpp"
#include "private_storage/handle_scope.hpp"
#include "records/orderings.hpp"

namespace kavro::intake {
namespace {

constexpr std::size_t kIdMinBytes = 4;
constexpr std::size_t kIdMaxBytes = 160;
constexpr std::string_view kIdPrefix = "att-";
// Counted in bytes, not characters: 800 bytes hold 200 characters of four UTF-8 bytes each.
constexpr std::size_t kNameMaxBytes = 800;
constexpr std::size_t kMimeMaxBytes = 200;

using Failure = std::unexpected<std::string>;
using common::fail;

// Explicit ranges keep the test to ASCII whatever the locale, and bytes above 0x7F simply fail it.
bool ascii_alphanumeric(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The minimum equals the prefix length, so "att-" alone passes, while "att_1" fails on its prefix.
bool id_acceptable(std::string_view id) {
  return id.size() >= kIdMinBytes && id.size() <= kIdMaxBytes && id.starts_with(kIdPrefix) &&
         std::all_of(id.begin(), id.end(), [](char c) { return ascii_alphanumeric(c) || c == '-'; });
}

// No C0 control, DEL or C1 control (U+0080 to U+009F, two bytes C2 80 to C2 9F).
bool name_acceptable(std::string_view name) {
  if (name.size() > kNameMaxBytes) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x20 || byte == 0x7F) return false;
    // An upper bound is enough: in valid UTF-8 the byte after C2 runs from 80 to BF, so C2 85 is
    // refused and C2 A0 accepted.
    if (byte == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) <= 0x9F) return false;
  }
  return true;
}

// The references of a registry file, or nothing when the file breaks a rule.
std::optional<std::map<std::string, records::StoredReference, std::less<>>> read_references(int dir_fd,
                                                                                            const std::filesystem::path& root) {
  using References = std::map<std::string, records::StoredReference, std::less<>>;
  auto opened = common::open_stored_state_file(dir_fd, std::string(kRegistryFileName));
  if (!opened) {
    // An absent file is an empty registry, not a failure; the other open errors return nothing,
    // which makes the registry unavailable.
    if (opened.error() == common::StoredStateFile::absent) return References{};
    return std::nullopt;
  }
  const int fd = opened->get();
  if (!common::ensure_single_link_file(fd)) return std::nullopt;
  if (!private_storage::verify_handle_within_scope(fd, root)) return std::nullopt;
  struct stat info {};
  // Refuses an oversized file before the buffer is allocated and read.
  if (::fstat(fd, &info) != 0 || static_cast<std::uint64_t>(info.st_size) > kRegistryMaxBytes) return std::nullopt;

  // At most one byte past the limit: a file that grew since it was looked at is refused.
  std::string text(kRegistryMaxBytes + 1, '\0');
  std::size_t filled = 0;
  while (filled < text.size()) {
    const ssize_t got = ::read(fd, text.data() + filled, text.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  // True only when the extra byte of the buffer was filled, so a file of exactly kRegistryMaxBytes
  // passes.
  if (filled > kRegistryMaxBytes) return std::nullopt;
  text.resize(filled);

  auto entries = records::stored_references_from_json_text(text);
  if (!entries || entries->size() > kRegistryMaxEntries) return std::nullopt;
  References references;
  for (records::StoredReference& entry : *entries) {
    if (!stored_reference_acceptable(entry)) return std::nullopt;
    std::string key = reference_key(entry.conversation, entry.id);
    // emplace reports false for a key already present, so the same conversation and id twice
    // refuses the file instead of silently keeping one entry.
    if (!references.emplace(std::move(key), std::move(entry)).second) return std::nullopt;
  }
  return references;
}

// The registry of the private folder `storage_folder`, or nothing when it cannot be loaded.
std::optional<ReferenceRegistry> load_registry(const std::filesystem::path& storage_folder) {
  // Tested before canonical(), which would resolve a link and hide that the folder was one.
  if (common::path_is_reparse_point(storage_folder)) return std::nullopt;
  std::error_code error;
  std::filesystem::path root = std::filesystem::canonical(storage_folder, error);
  if (error) return std::nullopt;
  // The folder stays open, and the file is reached through it, for the whole load.
  auto folder = open_guarded_directory(root);
  if (!folder) return std::nullopt;
  auto references = read_references(folder->get(), root);
  if (!references) return std::nullopt;
  ReferenceRegistry registry;
  registry.root = std::move(root);
  registry.references = std::move(*references);
  return registry;
}

// The checks on the registry file that a save is about to replace, when one stands there.
std::expected<void, std::string> check_replaced_file(int dir_fd, const std::filesystem::path& root) {
  const std::string name(kRegistryFileName);
  struct stat info {};
  // With AT_SYMLINK_NOFOLLOW a link is described itself, so a dangling one is still seen and
  // refused below instead of passing as ENOENT.
  if (::fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {};
    return fail(kRegistryLinkedText);
  }
  if (S_ISLNK(info.st_mode)) return fail(kRegistryLinkedText);
  auto opened = common::open_stored_state_file(dir_fd, name);
  if (!opened) return fail(kRegistryUnavailableText);
  KAVRO_TRY(common::ensure_single_link_file(opened->get()));
  if (auto within = private_storage::verify_handle_within_scope(opened->get(), root); !within) {
    return Failure(std::string(kRegistryFilePrefix) + within.error());
  }
  return {};
}

}  // namespace

// Each loaded entry must pass this. A size of 0 is refused, as is a relative path, and the digest
// must be 64 hex digits in either case.
bool stored_reference_acceptable(const records::StoredReference& reference) {
  return id_acceptable(reference.id) && common::is_safe_identifier(reference.conversation) &&
         name_acceptable(reference.name) && reference.mime.size() <= kMimeMaxBytes && reference.bytes >= 1 &&
         reference.bytes <= kAttachmentMaxBytes && reference.sha256.size() == 64 &&
         std::all_of(reference.sha256.begin(), reference.sha256.end(), hex_digit) && reference.path.is_absolute();
}

// Returns a state even when loading fails: the registry is then empty, keeps the folder as it was
// given and has `unavailable` set, which tells it apart from a registry with no entries.
std::shared_ptr<IntakeState> intake_reference_registry_load(const std::filesystem::path& storage_folder) {
  auto state = std::make_shared<IntakeState>();
  auto loaded = load_registry(storage_folder);
  auto registry = state->registry.lock();
  if (loaded) {
    *registry = std::move(*loaded);
  } else {
    registry->root = storage_folder;
    registry->unavailable = true;
  }
  return state;
}

// The whole text is built and measured before the existing file is examined or a pending one
// written, so a registry that cannot be serialised or is too large leaves the stored file as it
// was.
std::expected<void, std::string> reference_registry_save(const ReferenceRegistry& registry) {
  auto folder = open_guarded_directory(registry.root);
  if (!folder) return Failure(std::string(kRegistryDirectoryPrefix) + folder.error());

  // The map is ordered by its combined key, the file by stored_reference_before, so pointers are
  // sorted first and the records copied once in their final order.
  std::vector<const records::StoredReference*> order;
  order.reserve(registry.references.size());
  for (const auto& entry : registry.references) order.push_back(&entry.second);
  std::stable_sort(order.begin(), order.end(), [](const auto* a, const auto* b) {
    return records::stored_reference_before({a->conversation, a->id}, {b->conversation, b->id});
  });
  std::vector<records::StoredReference> sorted;
  sorted.reserve(order.size());
  for (const auto* reference : order) sorted.push_back(*reference);
  std::string text;
  if (!records::stored_references_write_json(sorted, text)) return fail(kRegistryInvalidText);
  // The same limit as on loading, so a save does not produce a file that the next load would
  // refuse for its size.
  if (text.size() > kRegistryMaxBytes) return fail(kRegistryFullText);

  // Uses the folder handle that the write below also uses, so both concern the same folder.
  KAVRO_TRY(check_replaced_file(folder->get(), registry.root));

  // Process id and millisecond time keep pending names apart: process 4321 at 1700000000000 gives
  // the prefix followed by "4321-1700000000000".
  const std::string pending = fmt::format("{}{}-{}", kRegistryPendingPrefix, ::getpid(), common::unix_time_ms_now());
  std::string scope_error;
  // The callback judges the pending file through its descriptor. It can answer only yes or no, so
  // the reason for a refusal is carried out in `scope_error`.
  auto written = common::write_state_file_through(folder->get(), pending, kRegistryFileName, text, [&](int fd) {
    auto within = private_storage::verify_handle_within_scope(fd, registry.root);
    if (!within) scope_error = within.error();
    return within.has_value();
  });
  if (written) return {};
  switch (written.error()) {
    // The one case that uses `scope_error`, which the callback fills when it refuses.
    case common::StateFileError::pending_rejected: return Failure(std::string(kRegistryTempPrefix) + scope_error);
    case common::StateFileError::name_invalid:
    case common::StateFileError::pending_failed:
    case common::StateFileError::folder_unavailable: return fail(kRegistryPendingFailedText);
    // Any other error is reported as a save that could not be confirmed, not as a pending file
    // that failed.
    default: return fail(kRegistryNotConfirmedText);
  }
}

}  // namespace kavro::intake
