#pragma once
// What a paste into a program window brings that its page cannot read itself: WebKit hands the
// page neither the bytes of an image on the clipboard nor the files a file manager copied. The
// shell reads them from the clipboard when Ctrl+V finds no text there and tells the page.
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::shell {

// The largest image read from the clipboard: the intake's limit for a pasted image.
inline constexpr std::size_t kPastedImageMaxBytes = 8'000'000;
// The largest list of copied files read (thousands of paths).
inline constexpr std::size_t kPastedListMaxBytes = 1'000'000;

// What the page of the window hears of a paste that carried no text.
struct ClipboardPasteReport {
  // Files copied in a file manager: their local paths (addresses of other schemes left out).
  std::function<void(const std::vector<std::string>& paths)> files;
  // An image, of type `mime` (image/png or image/jpeg), its bytes as they were on the clipboard.
  std::function<void(std::string_view mime, std::string_view bytes)> image;
  // An image larger than kPastedImageMaxBytes: it was not read whole.
  std::function<void()> too_large;
};

// The form of a paste the clipboard holds, from the kinds of data it offers.
enum class PasteForm { text_or_nothing, files, file_addresses, png, jpeg };
PasteForm paste_form(const std::vector<std::string>& targets);

// The local paths of a list of addresses as a file manager copies it: a text/uri-list, or the GNOME
// form ("copy" or "cut", then one address a line). Comment lines and other schemes are left out.
std::vector<std::string> copied_paths(std::string_view list, bool gnome_form);

// From now on, Ctrl+V in `view` is still handed to WebKit (a text pastes as it always has), and
// when the clipboard then holds no text but copied files or a PNG or JPEG image, the shell reads
// them (on the main thread, size-capped) and reports them to `report`. Lasts as long as `view`.
void take_clipboard_pastes(GtkWidget* view, ClipboardPasteReport report);

}  // namespace kavro::shell
