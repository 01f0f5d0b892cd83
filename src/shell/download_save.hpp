#pragma once
// A file that a program window's page offers (an object address of the page clicked as a
// download, such as the interface's JSON exports) is saved where the person chooses in the
// native save dialog, as a private file (mode 0600). Cancelling writes nothing; anything else a
// program window tries to download is refused, as every download of a browser view is.
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

typedef struct _WebKitDownload WebKitDownload;

namespace kavro::shell {

class NativeDialogs;

// The title of the save dialog and of its questions.
inline constexpr std::string_view kSaveDownloadTitle = "KAVRO · Guardar archivo";

// The name proposed in the save dialog: the page's suggested name without any folder part; none
// when nothing usable is left (empty, ".", "..", a control character).
std::optional<std::string> download_proposed_name(std::string_view suggested);

// Whether `address` is an object address made by a page of the app origin
// ("blob:kavro://localhost/…"), the only download a program window may offer.
bool is_app_object_address(std::string_view address);

// Writes the finished download `from` as the person's file `to`: mode 0600 (also when `to` was
// there before and is replaced), never through a symbolic link, synced. `to` is left as it was
// when anything fails.
std::expected<void, std::string> place_saved_download(const std::filesystem::path& from, const std::filesystem::path& to);

// Handles a download that a program window started: refused unless it is an app object address;
// else the save dialog asks where (a file that exists is replaced only once the person agrees),
// the bytes land in a private temporary folder and are placed at the chosen path once complete.
// Runs on the main thread.
void save_program_download(WebKitDownload* download, std::shared_ptr<NativeDialogs> dialogs);

}  // namespace kavro::shell
