/*
 * Watches for Ctrl+V in a view and reads from the clipboard what the page cannot. The key press
 * starts a chain of two asynchronous requests: first the offered targets, from which one form is
 * chosen, then the contents in that form. One heap-allocated Request travels along the chain and
 * must be released exactly once at whichever step ends it. The report to call is stored on the
 * view and looked up afresh at each step.
 */
#include "shell/clipboard_paste.hpp"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <utility>

namespace kavro::shell {
namespace {

constexpr const char* kReportKey = "kavro-clipboard-paste";
constexpr const char* kGnomeCopiedFiles = "x-special/gnome-copied-files";
constexpr const char* kUriList = "text/uri-list";

// The prefix also takes in names with a charset, such as "text/plain;charset=utf-8".
// "text/uri-list" and "text/html" do not count as text here.
bool is_text_target(std::string_view name) {
  return name == "UTF8_STRING" || name == "STRING" || name == "TEXT" || name == "COMPOUND_TEXT" ||
         name.starts_with("text/plain");
}

// A request for the clipboard outlives neither the view's report nor, once it is destroyed, the view.
struct Request {
  // A counted reference, taken at the key press and given back by finish.
  GtkWidget* view;
  PasteForm form;
};

// The reference keeps the pointer valid but does not stop the widget from being destroyed while a
// request is pending, so each step asks again. Null means that nobody is left to tell.
const ClipboardPasteReport* live_report(const Request& request) {
  if (gtk_widget_in_destruction(request.view) || !gtk_widget_get_realized(request.view)) return nullptr;
  return static_cast<const ClipboardPasteReport*>(g_object_get_data(G_OBJECT(request.view), kReportKey));
}

void finish(Request* request) {
  g_object_unref(request->view);
  delete request;
}

void on_contents(GtkClipboard*, GtkSelectionData* selection, gpointer data) {
  auto* request = static_cast<Request*>(data);
  const ClipboardPasteReport* report = live_report(*request);
  // GTK gives a negative length when the contents could not be fetched, so failed and empty
  // answers are both passed over below.
  const gint length = gtk_selection_data_get_length(selection);
  const auto* bytes = reinterpret_cast<const char*>(gtk_selection_data_get_data(selection));
  if (report != nullptr && length > 0 && bytes != nullptr) {
    // A view into GTK's buffer, valid only during this callback; a receiver that needs the bytes
    // later must copy them.
    const std::string_view content(bytes, static_cast<std::size_t>(length));
    switch (request->form) {
      case PasteForm::files:
      case PasteForm::file_addresses:
        // A list over the limit is dropped silently, whereas an oversized image below is reported.
        // Both limits are inclusive: an image of exactly 8,000,000 bytes is still passed on.
        if (content.size() <= kPastedListMaxBytes) {
          const auto paths = copied_paths(content, request->form == PasteForm::files);
          if (!paths.empty() && report->files) report->files(paths);
        }
        break;
      case PasteForm::png:
      case PasteForm::jpeg:
        if (content.size() > kPastedImageMaxBytes) {
          if (report->too_large) report->too_large();
        } else if (report->image) {
          report->image(request->form == PasteForm::png ? "image/png" : "image/jpeg", content);
        }
        break;
      case PasteForm::text_or_nothing:
        break;
    }
  }
  finish(request);
}

const char* target_of(PasteForm form) {
  switch (form) {
    case PasteForm::files: return kGnomeCopiedFiles;
    case PasteForm::file_addresses: return kUriList;
    case PasteForm::png: return "image/png";
    case PasteForm::jpeg: return "image/jpeg";
    case PasteForm::text_or_nothing: break;
  }
  return nullptr;
}

void on_targets(GtkClipboard* clipboard, GdkAtom* atoms, gint count, gpointer data) {
  auto* request = static_cast<Request*>(data);
  std::vector<std::string> targets;
  // A failed request brings null atoms or a negative count; the list then stays empty, which
  // paste_form takes as text_or_nothing.
  for (gint at = 0; atoms != nullptr && at < count; ++at) {
    gchar* name = gdk_atom_name(atoms[at]);
    targets.emplace_back(name);
    g_free(name);
  }
  request->form = paste_form(targets);
  const char* target = target_of(request->form);
  if (target == nullptr || live_report(*request) == nullptr) {
    finish(request);
    return;
  }
  // From here on_contents owns the request and finishes it.
  gtk_clipboard_request_contents(clipboard, gdk_atom_intern(target, FALSE), &on_contents, request);
}

// Runs before WebKit's own handler and lets the key go on to it.
gboolean on_key_press(GtkWidget* view, GdkEventKey* event, gpointer) {
  // The mask drops Caps Lock and Num Lock, which would otherwise spoil the comparison; Caps Lock
  // is also why the capital V is accepted. Ctrl+Shift+V does not match.
  const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  if (modifiers != GDK_CONTROL_MASK || (event->keyval != GDK_KEY_v && event->keyval != GDK_KEY_V)) return FALSE;
  GtkClipboard* clipboard = gtk_widget_get_clipboard(view, GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_request_targets(clipboard, &on_targets, new Request{GTK_WIDGET(g_object_ref(view)), PasteForm::text_or_nothing});
  return FALSE;
}

}  // namespace

// The order of the tests is the priority. Text wins over everything, and files win over images:
// {"text/uri-list", "image/png"} gives file_addresses, so the copied file is reported and not its
// picture.
PasteForm paste_form(const std::vector<std::string>& targets) {
  const auto offers = [&](std::string_view name) { return std::ranges::find(targets, name) != targets.end(); };
  if (std::ranges::any_of(targets, is_text_target)) return PasteForm::text_or_nothing;
  if (offers(kGnomeCopiedFiles)) return PasteForm::files;
  if (offers(kUriList)) return PasteForm::file_addresses;
  if (offers("image/png")) return PasteForm::png;
  if (offers("image/jpeg")) return PasteForm::jpeg;
  return PasteForm::text_or_nothing;
}

std::vector<std::string> copied_paths(std::string_view list, bool gnome_form) {
  std::vector<std::string> paths;
  bool first = true;
  std::size_t start = 0;
  // A last line without a newline sets start to size + 1, which ends the loop. An empty list makes
  // one pass over an empty line.
  while (start <= list.size()) {
    std::size_t end = list.find('\n', start);
    if (end == std::string_view::npos) end = list.size();
    std::string_view line = list.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\0')) line.remove_suffix(1);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    const bool verb = gnome_form && first;
    first = false;
    if (verb || line.empty() || line.front() == '#') continue;
    const std::string address(line);
    gchar* host = nullptr;
    if (gchar* path = g_filename_from_uri(address.c_str(), &host, nullptr)) {
      if (host == nullptr || std::string_view(host) == "localhost") paths.emplace_back(path);
      g_free(path);
    }
    g_free(host);
  }
  return paths;
}

// The view owns the report and deletes it when it is finalised. Call this once for a view: a
// second call replaces the report but connects the key handler again, so one paste would be
// reported twice.
void take_clipboard_pastes(GtkWidget* view, ClipboardPasteReport report) {
  g_object_set_data_full(G_OBJECT(view), kReportKey, new ClipboardPasteReport(std::move(report)),
                         [](gpointer data) { delete static_cast<ClipboardPasteReport*>(data); });
  g_signal_connect(view, "key-press-event", G_CALLBACK(&on_key_press), nullptr);
}

}  // namespace kavro::shell
