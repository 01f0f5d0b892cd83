/*
 * Writes and removes files below an authorised root while guarding against links, concurrent edits
 * and half-written content. Path validation turns relative text into a target, the folder pin
 * holds the directories on the way open, and the write or undo then reopens the target's parent
 * and works by name relative to that descriptor. Content hashes tie the steps together: a
 * replacement or an undo goes ahead only if the file still holds the bytes the caller expects.
 * Validation looks at paths only, so the later steps repeat their own checks on open handles.
 */
#include "local/checked_write.hpp"
#include "common/fd_io.hpp"
#include "common/file_links.hpp"
#include "common/missing_entry.hpp"
#include "common/try.hpp"
#include "private_storage/handle_scope.hpp"

#include "common/digest.hpp"
#include "local/path_rules.hpp"
#include "local/text_read.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>

namespace kavro::local {
namespace {

// Lower case and without the dot, because the extension is lowered and cut after the dot before
// the lookup.
constexpr std::array<std::string_view, 16> kWritableExtensions = {
    "md", "rs", "ts", "js", "py", "txt", "csv", "tsx", "mjs", "cjs", "jsx", "css", "sql",
    "json", "html", "toml"};
constexpr std::array<std::string_view, 9> kReservedDeviceNames = {
    "con", "prn", "aux", "nul", "com1", "com2", "com3", "lpt1", "lpt2"};

constexpr const char* kInvalidWritePath = "Ruta de escritura inválida";
constexpr const char* kTraversal = "Traversal bloqueado";
constexpr const char* kProtected = "Ruta protegida";
constexpr const char* kParentMissing = "La carpeta padre debe existir";
constexpr const char* kLinkBlocked = "Enlace bloqueado";
constexpr const char* kFormatRefused = "Formato de escritura no permitido";
constexpr const char* kFolderNotHeld = "No se pudo bloquear carpeta";
constexpr const char* kBlockedOrChanged = "Archivo bloqueado o modificado";
constexpr const char* kCannotCheck = "No se pudo comprobar archivo";
constexpr const char* kConflict = "Conflicto concurrente: archivo preservado";
constexpr const char* kWriteFailed = "Escritura falló; conserva el checkpoint";
constexpr const char* kBusy = "Archivo ocupado";
constexpr const char* kReadFailed = "Lectura falló";
constexpr const char* kChanged = "Archivo cambió; no se eliminó";
constexpr const char* kUndoFailed = "No se pudo deshacer creación";

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool name_is_protected_for_writing(std::string_view name) {
  if (is_sensitive_path_name(name)) return true;
  // Windows drops trailing spaces and dots, so "a.md." could name the same file as "a.md" there.
  if (name.ends_with(' ') || name.ends_with('.')) return true;
  if (name.find_first_of("<>*?|") != std::string_view::npos) return true;
  // The stem ends at the first dot, since a device name stays reserved whatever follows it:
  // "Con.backup.txt" gives "con" and is protected.
  const std::string stem = ascii_lower(name.substr(0, name.find('.')));
  return std::find(kReservedDeviceNames.begin(), kReservedDeviceNames.end(), stem) !=
         kReservedDeviceNames.end();
}

// The folder that holds `target` (opened beneath `root` without following links) and the
// target's own name.
struct Placement {
  FileHandle parent;
  std::string name;
};

std::expected<Placement, int> open_parent_of(const std::string& root, const std::string& target) {
  // The root itself is refused along with anything outside it, so at least one name is left to
  // split off as the target.
  if (!private_storage::path_within(target, root) || private_storage::same_path_components(target, root)) return std::unexpected(EINVAL);
  const auto target_pieces = split_relative_path(target);
  const auto root_pieces = split_relative_path(root);
  std::vector<std::string_view> names;
  // Skips the pieces shared with the root. For root /work/app and target /work/app/src/a.ts the
  // names are "src" and "a.ts"; "a.ts" becomes the target's name and "src" is the folder opened
  // beneath the root.
  for (std::size_t i = root_pieces.size(); i < target_pieces.size(); ++i) {
    if (target_pieces[i].kind != PathPiece::Kind::Name) return std::unexpected(EINVAL);
    names.push_back(target_pieces[i].text);
  }
  if (names.empty()) return std::unexpected(EINVAL);
  const std::string name(names.back());
  names.pop_back();
  auto parent = KAVRO_TRY(open_folder_beneath(root, names));
  return Placement{std::move(parent), name};
}

bool same_file(const struct stat& a, const struct stat& b) {
  // An inode number is unique only within its device, so both must match.
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Reads a whole open file from its start, at most 256 KiB and one byte.
std::expected<std::string, int> read_from_start(int fd) {
  // The checked write reads the same descriptor twice, and without the rewind the second read
  // would start where the first one ended.
  if (::lseek(fd, 0, SEEK_SET) != 0) return std::unexpected(errno);
  // The extra byte lets a caller tell a file of exactly the limit from a longer one without
  // reading the rest.
  return read_up_to(fd, kMaxTextFileBytes + 1);
}

std::string temporary_name() {
  static std::atomic<unsigned> counter{0};
  // The process id separates running processes and the atomic counter separates writes within one,
  // giving names such as ".kavro-write-4120-0.tmp".
  return ".kavro-write-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
}

}  // namespace

std::expected<std::string, std::string> agent_validate_write_path(const std::string& root,
                                                                  std::string_view relative) {
  // The explicit length 3 is needed because the set ends in a NUL byte, which would otherwise end
  // the literal early and let embedded NULs through to the C calls.
  if (relative.empty() || relative.size() > kMaxWritePathBytes ||
      relative.find_first_of(std::string_view(":\\\0", 3)) != std::string_view::npos) {
    return std::unexpected(kInvalidWritePath);
  }
  const auto pieces = split_relative_path(relative);
  if (pieces.empty()) return std::unexpected(kInvalidWritePath);
  std::string built = root;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const PathPiece& piece = pieces[i];
    // Only plain names may go on; any other kind of piece could lead out of the folder built so
    // far.
    if (piece.kind != PathPiece::Kind::Name) return std::unexpected(kTraversal);
    if (name_is_protected_for_writing(piece.text)) return std::unexpected(kProtected);
    const std::string parent = built;
    built += '/';
    built += piece.text;
    struct stat info {};
    if (::stat(built.c_str(), &info) != 0) {
      // Only the last piece may be absent. For "src/new.ts", a missing "src" fails at i = 0, while
      // a missing "new.ts" under an existing "src" leaves the loop as a new file.
      if (i + 1 == pieces.size() && !folder_is_gone(parent)) break;  // a new file
      return std::unexpected(kParentMissing);
    }
    if (common::path_is_reparse_point(built)) return std::unexpected(kLinkBlocked);
  }
  const std::string_view name = pieces.back().text;
  const auto dot = name.rfind('.');
  // A dot in first place does not start an extension, so ".md" has none and is refused, while
  // "Notes.MD" gives "md" and passes.
  const std::string extension =
      dot == std::string_view::npos || dot == 0 ? std::string() : ascii_lower(name.substr(dot + 1));
  if (std::find(kWritableExtensions.begin(), kWritableExtensions.end(), extension) ==
      kWritableExtensions.end()) {
    return std::unexpected(kFormatRefused);
  }
  return built;
}

std::expected<FolderHold, std::string> agent_pin_parent_folders(const std::string& root,
                                                                std::string_view relative) {
  FolderHold hold;
  // Opens one folder relative to the descriptor of the one before and adds it to the hold. If a
  // later folder fails, the hold is destroyed on return and closes those already opened.
  auto hold_folder = [&](int base, const std::string& name) -> std::expected<void, std::string> {
    struct stat info {};
    if (::fstatat(base, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      return std::unexpected(common::names_nothing(errno) ? kParentMissing : kLinkBlocked);
    }
    if (S_ISLNK(info.st_mode)) return std::unexpected(kLinkBlocked);
    if (!S_ISDIR(info.st_mode)) return std::unexpected(kParentMissing);
    // The flags repeat the link and folder checks at the moment of opening, in case the entry was
    // swapped after fstatat looked at it.
    FileHandle folder(::openat(base, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) return std::unexpected(kFolderNotHeld);
    // Checks the handle that was opened, not the path, so the answer is about the folder really
    // held.
    KAVRO_TRY(private_storage::verify_handle_within_scope(folder.get(), root));
    hold.folders.push_back(std::move(folder));
    return {};
  };
  KAVRO_TRY(hold_folder(AT_FDCWD, root));
  auto pieces = split_relative_path(relative);
  if (!pieces.empty()) pieces.pop_back();  // the file itself
  for (const PathPiece& piece : pieces) {
    const std::string name = piece.kind == PathPiece::Kind::Root ? "/" : std::string(piece.text);
    // The last held folder is the base for the next name. The root was pushed first, so back() is
    // valid on the first pass too.
    KAVRO_TRY(hold_folder(hold.folders.back().get(), name));
  }
  return hold;
}

std::expected<void, std::string> agent_write_file_checked(
    const std::string& root, const std::string& target, std::string_view content, bool create,
    const std::optional<std::string>& expected_hash) {
  // Everything below goes through this parent descriptor, so renaming a folder on the way does not
  // divert the write to another place.
  auto placement = open_parent_of(root, target);
  if (!placement) return std::unexpected(kBlockedOrChanged);
  const int parent = placement->parent.get();
  const char* name = placement->name.c_str();

  FileHandle current;
  struct stat current_info {};
  if (create) {
    struct stat info {};
    // errno is read only when fstatat failed. ENOENT is the one outcome that allows creation; an
    // existing entry, a link included, or any other error refuses it.
    if (::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) {
      return std::unexpected(kBlockedOrChanged);
    }
    KAVRO_TRY(private_storage::verify_handle_within_scope(parent, root));
  } else {
    // O_NONBLOCK keeps the open from hanging on a FIFO, which the regular-file test then refuses.
    // The descriptor stays open for the second read before the rename.
    current = FileHandle(::openat(parent, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!current.valid() || ::fstat(current.get(), &current_info) != 0 ||
        !S_ISREG(current_info.st_mode)) {
      return std::unexpected(kBlockedOrChanged);
    }
    KAVRO_TRY(private_storage::verify_handle_within_scope(current.get(), root));
    KAVRO_TRY(common::ensure_single_link_file(current.get()));
    auto bytes = read_from_start(current.get());
    if (!bytes) return std::unexpected(kCannotCheck);
    // An oversized file and a missing expected hash both count as a conflict. Past this point
    // expected_hash holds a value, which the later comparison relies on.
    if (bytes->size() > kMaxTextFileBytes || !expected_hash ||
        common::sha256_hex(*bytes) != *expected_hash) {
      return std::unexpected(kConflict);
    }
  }

  // The new content is complete and on disk before it takes the target's name.
  const std::string temporary = temporary_name();
  // Created in the target's own folder, so the final rename stays within one directory, and with
  // O_EXCL, so an existing entry is never reused.
  FileHandle fresh(::openat(parent, temporary.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fresh.valid()) return std::unexpected(kWriteFailed);
  // Once the temporary file exists, each failure has to close and unlink it, or it would be left
  // beside the target.
  auto discard = [&](const char* error) -> std::expected<void, std::string> {
    fresh.reset();
    ::unlinkat(parent, temporary.c_str(), 0);
    return std::unexpected(error);
  };
  if (auto scoped = private_storage::verify_handle_within_scope(fresh.get(), root); !scoped) {
    fresh.reset();
    ::unlinkat(parent, temporary.c_str(), 0);
    return std::unexpected(scoped.error());
  }
  if (!create) {
    // The mask keeps the permission and special bits and drops the file type. A failed mode copy
    // stops the write, whereas the owner copy is best effort, since an ordinary user may not give
    // files away.
    if (::fchmod(fresh.get(), current_info.st_mode & 07777) != 0) return discard(kWriteFailed);
    (void)::fchown(fresh.get(), current_info.st_uid, current_info.st_gid);
  }
  // Flushed before the rename, so that after a crash the target's name does not point at content
  // that never reached the disk.
  if (!common::write_all(fresh.get(), content) || ::fsync(fresh.get()) != 0) return discard(kWriteFailed);

  if (create) {
    // RENAME_NOREPLACE makes the kernel refuse if a file took the name after the first check; a
    // plain rename would overwrite it.
    if (::renameat2(parent, temporary.c_str(), parent, name, RENAME_NOREPLACE) != 0) {
      return discard(errno == EEXIST ? kBlockedOrChanged : kWriteFailed);
    }
  } else {
    // The target must still be the file that was checked, holding the checked bytes.
    struct stat now {};
    // Comparing with the inode seen at the start catches a file replaced by rename, and the link
    // count catches a hard link added since the first check.
    if (::fstatat(parent, name, &now, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(now, current_info) ||
        now.st_nlink != 1) {
      return discard(kConflict);
    }
    // The inode test misses an edit made in place, so the bytes are read again through the held
    // descriptor and hashed.
    auto again = read_from_start(current.get());
    if (!again || common::sha256_hex(*again) != *expected_hash) return discard(kConflict);
    if (::renameat(parent, temporary.c_str(), parent, name) != 0) return discard(kWriteFailed);
  }
  ::fsync(parent);
  return {};
}

std::expected<void, std::string> agent_undo_created_file(const std::string& root,
                                                         const std::string& target,
                                                         std::string_view expected_hash) {
  // The file is tied to its hash before removal: it is opened without following links, read,
  // compared, and unlinked only if the name still leads to it.
  auto placement = open_parent_of(root, target);
  if (!placement) return std::unexpected(kBusy);
  const int parent = placement->parent.get();
  const char* name = placement->name.c_str();
  FileHandle file(::openat(parent, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat info {};
  if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::unexpected(kBusy);
  }
  KAVRO_TRY(private_storage::verify_handle_within_scope(file.get(), root));
  KAVRO_TRY(common::ensure_single_link_file(file.get()));
  // The descriptor is new and still at offset zero, so no rewind is needed here.
  auto bytes = read_up_to(file.get(), kMaxTextFileBytes + 1);
  if (!bytes) return std::unexpected(kReadFailed);
  // A different hash means the file was changed after the write that created it, so the later
  // content is kept.
  if (common::sha256_hex(*bytes) != expected_hash) return std::unexpected(kChanged);
  struct stat now {};
  // unlinkat works by name, so the name must still lead to the inode whose bytes were hashed;
  // otherwise another file would be removed.
  if (::fstatat(parent, name, &now, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(now, info)) {
    return std::unexpected(kUndoFailed);
  }
  if (::unlinkat(parent, name, 0) != 0) return std::unexpected(kUndoFailed);
  ::fsync(parent);
  return {};
}

bool folder_is_gone(const std::string& folder) {
  struct stat info {};
  // Only errors that mean nothing is there count as gone. Another failure, such as denied access,
  // returns false, because the folder may still exist.
  if (::stat(folder.c_str(), &info) != 0) return common::names_nothing(errno);
  return !S_ISDIR(info.st_mode);
}

bool workspace_root_matches(std::optional<std::string> stored, std::string_view candidate) {
  if (!stored) return false;
  // The stored text is authorised anew on each call, so a folder that no longer passes gives false
  // even if its text equals the candidate.
  auto root = authorize_workspace_root(*stored);
  return root && private_storage::same_path_components(*root, candidate);
}

}  // namespace kavro::local
