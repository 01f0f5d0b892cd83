/*
 * Saves a file that the program's own page offers as a download. The user picks a name while the
 * destination is being decided, WebKit writes into a temporary folder, and only a finished
 * download is copied to the chosen place. A PendingSave attached to the download carries the
 * choice, the folder and the failure flag from one signal to the next. Cancelled and failed
 * downloads leave the chosen file untouched, and the temporary folder is removed on every path.
 */
#include "shell/download_save.hpp"

#include "common/fd_io.hpp"
#include "common/try.hpp"
#include "common/unique_fd.hpp"
#include "shell/native_dialogs.hpp"
#include "shell/shell.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <glib.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace kavro::shell {
namespace {

// The interface's exports are small JSON files; a page cannot make the shell copy more.
constexpr std::size_t kMaxSavedBytes = 64u * 1024 * 1024;
constexpr const char* kPendingKey = "kavro-pending-save";

std::string system_error_text(int error) { return std::error_code(error, std::generic_category()).message(); }

std::expected<std::string, std::string> read_capped(const std::filesystem::path& from) {
  // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link.
  common::UniqueFd fd(open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return std::unexpected(system_error_text(errno));
  std::string bytes;
  char chunk[64 * 1024];
  for (;;) {
    const ssize_t n = read(fd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(system_error_text(errno));
    if (n == 0) return bytes;
    // Tested before appending, so the text never grows past the limit; exactly 64 MiB is still
    // accepted.
    if (bytes.size() + static_cast<std::size_t>(n) > kMaxSavedBytes) return std::unexpected("más de 64 MB");
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
}

// One download on its way to the person's file; owned by the download object.
struct PendingSave {
  std::shared_ptr<NativeDialogs> dialogs;
  std::filesystem::path chosen;  // the person's file
  std::filesystem::path folder;  // the private temporary folder the bytes arrive in
  bool failed = false;
};

// Errors are ignored, as this is only cleanup. An empty path means that no folder was made, or
// that it is already gone.
void remove_folder(const std::filesystem::path& folder) {
  std::error_code ignored;
  if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
}

// Every path answers TRUE, having either set a destination or cancelled, so WebKit never picks a
// place of its own.
gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* pending = static_cast<PendingSave*>(data);
  const auto name = download_proposed_name(suggested != nullptr ? suggested : "");
  if (!name) {
    webkit_download_cancel(download);
    return TRUE;
  }
  std::vector<FileFilter> filters;
  if (name->ends_with(".json")) filters.push_back({"JSON", {"*.json"}});
  auto chosen = pending->dialogs->save_file(std::string(kSaveDownloadTitle), filters, *name);
  std::error_code error;
  // symlink_status looks at the link itself, so even a link whose target is missing counts as
  // existing and is asked about.
  if (chosen && std::filesystem::exists(std::filesystem::symlink_status(*chosen, error))) {
    const std::string file = std::filesystem::path(*chosen).filename().string();
    if (!pending->dialogs->confirm(std::string(kSaveDownloadTitle), fmt::format("«{}» ya existe. ¿Quieres reemplazarlo?", file))) {
      chosen.reset();
    }
  }
  // Null covers three cases: no name chosen, replacement declined, or no folder could be made. All
  // of them cancel the download.
  gchar* folder = chosen ? g_dir_make_tmp("kavro-download-XXXXXX", nullptr) : nullptr;
  if (folder == nullptr) {
    webkit_download_cancel(download);
    return TRUE;
  }
  // Set only now, so a non-empty chosen path tells on_finished that a destination was really
  // given.
  pending->chosen = *chosen;
  pending->folder = folder;
  g_free(folder);
  gchar* uri = g_filename_to_uri((pending->folder / "download").c_str(), nullptr, nullptr);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

// WebKit emits "failed" before "finished", also for a cancelled download, so the flag is already
// set when on_finished reads it.
void on_failed(WebKitDownload*, GError*, gpointer data) { static_cast<PendingSave*>(data)->failed = true; }

void on_finished(WebKitDownload*, gpointer data) {
  auto* pending = static_cast<PendingSave*>(data);
  if (!pending->failed && !pending->chosen.empty()) {
    if (auto placed = place_saved_download(pending->folder / "download", pending->chosen); !placed) {
      pending->dialogs->message(std::string(kSaveDownloadTitle),
                                fmt::format("No se pudo guardar el archivo: {}", placed.error()));
    }
  }
  remove_folder(pending->folder);
  // Cleared so that delete_pending does not remove the folder a second time.
  pending->folder.clear();
}

// Runs when the download object lets go of its data, and so also clears up after a download that
// never reached "finished".
void delete_pending(gpointer data) {
  auto* pending = static_cast<PendingSave*>(data);
  remove_folder(pending->folder);
  delete pending;
}

}  // namespace

// Reduces a suggestion to its last part, with either kind of slash: "../a/b.json" gives "b.json",
// while "a/" leaves nothing and is refused.
std::optional<std::string> download_proposed_name(std::string_view suggested) {
  const auto slash = suggested.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? suggested : suggested.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  // Bytes are read as unsigned so that the UTF-8 bytes of accented names, which are negative in a
  // signed char, do not fall below 0x20 and get refused.
  for (const unsigned char c : name) {
    if (c < 0x20 || c == 0x7f) return std::nullopt;
  }
  return std::string(name);
}

bool is_app_object_address(std::string_view address) {
  // The closing slash keeps out a longer origin that merely begins with the same text. The prefix
  // alone, with no object after it, is refused by the size test.
  const std::string prefix = fmt::format("blob:{}/", kAppOrigin);
  return address.size() > prefix.size() && address.starts_with(prefix);
}

std::expected<void, std::string> place_saved_download(const std::filesystem::path& from, const std::filesystem::path& to) {
  auto bytes = KAVRO_TRY(read_capped(from));
  // Written whole beside the chosen name, then renamed over it: a file that was there stays as
  // it was until the new one is complete, and a link at the chosen name is replaced, never followed.
  std::string sibling = (to.parent_path() / ("." + to.filename().string() + ".XXXXXX")).string();
  // mkostemp writes the real name over the X's in the string, and rename and unlink below use that
  // name. Staying in the target's folder keeps both on one file system, which rename needs.
  common::UniqueFd fd(mkostemp(sibling.data(), O_CLOEXEC));
  if (!fd) return std::unexpected(system_error_text(errno));
  // The order matters: the bytes are flushed to disk before the rename makes them visible under
  // the chosen name. The result is readable by its owner only, whatever mode the replaced file
  // had.
  if (fchmod(fd.get(), 0600) != 0 || !common::write_all(fd.get(), bytes) || fsync(fd.get()) != 0 ||
      rename(sibling.c_str(), to.c_str()) != 0) {
    // Kept before unlink, which may overwrite errno.
    const int error = errno;
    unlink(sibling.c_str());
    return std::unexpected(system_error_text(error));
  }
  return {};
}

// Must be called before the destination is decided, because the handlers connected here make that
// choice. Downloads from other addresses, or without dialogs to ask through, are cancelled at
// once.
void save_program_download(WebKitDownload* download, std::shared_ptr<NativeDialogs> dialogs) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* address = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  if (!dialogs || address == nullptr || !is_app_object_address(address)) {
    webkit_download_cancel(download);
    return;
  }
  auto* pending = new PendingSave{std::move(dialogs), {}, {}, false};
  // The download now owns pending, so the raw pointer given to the three handlers lives as long as
  // the object that emits their signals.
  g_object_set_data_full(G_OBJECT(download), kPendingKey, pending, &delete_pending);
  g_signal_connect(download, "decide-destination", G_CALLBACK(&on_decide_destination), pending);
  g_signal_connect(download, "failed", G_CALLBACK(&on_failed), pending);
  g_signal_connect(download, "finished", G_CALLBACK(&on_finished), pending);
}

}  // namespace kavro::shell
