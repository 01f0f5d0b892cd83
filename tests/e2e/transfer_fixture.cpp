// Files and images handed over as other programs of the desktop hand them, on the display in
// $DISPLAY, for the window tests of dropping and pasting:
//   drag X Y URI...        a small window titled "Fuente de arrastre" at screen pixel (X, Y) whose
//                          content is dragged as a file manager drags files: a text/uri-list of URI...
//   copy-files URI...      the files copied as a file manager copies them: on the clipboard as
//                          x-special/gnome-copied-files ("copy" and the addresses) and text/uri-list
//   copy-image FILE        the image in FILE on the clipboard as an image program copies it (the
//                          toolkit offers it as PNG, JPEG and its other image kinds)
// It runs until it is ended; the clipboard's owner is this program while it runs.
#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_uris;

std::string uri_list() {
  std::string text;
  for (const std::string& uri : g_uris) text += uri + "\r\n";
  return text;
}

void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
  std::vector<gchar*> uris;
  for (std::string& uri : g_uris) uris.push_back(uri.data());
  uris.push_back(nullptr);
  gtk_selection_data_set_uris(data, uris.data());
}

int drag_source(int x, int y) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Fuente de arrastre");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), 60, 60);
  gtk_window_move(GTK_WINDOW(window), x, y);
  GtkWidget* area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), area);
  GtkTargetEntry target{const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(area, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
  g_signal_connect(area, "drag-data-get", G_CALLBACK(&on_drag_data_get), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

enum Target : guint { kGnomeCopiedFiles, kUriList };

void on_clipboard_get(GtkClipboard*, GtkSelectionData* data, guint info, gpointer) {
  if (info == kUriList) {
    const std::string text = uri_list();
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8, reinterpret_cast<const guchar*>(text.data()),
                           static_cast<gint>(text.size()));
    return;
  }
  std::string text = "copy";
  for (const std::string& uri : g_uris) text += "\n" + uri;
  gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8, reinterpret_cast<const guchar*>(text.data()),
                         static_cast<gint>(text.size()));
}

void on_clipboard_clear(GtkClipboard*, gpointer) {}

int copy_files() {
  GtkTargetEntry targets[] = {{const_cast<gchar*>("x-special/gnome-copied-files"), 0, kGnomeCopiedFiles},
                              {const_cast<gchar*>("text/uri-list"), 0, kUriList}};
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (!gtk_clipboard_set_with_data(clipboard, targets, 2, &on_clipboard_get, &on_clipboard_clear, nullptr)) return 1;
  gtk_main();
  return 0;
}

int copy_image(const char* file) {
  GdkPixbuf* image = gdk_pixbuf_new_from_file(file, nullptr);
  if (image == nullptr) return 1;
  gtk_clipboard_set_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), image);
  g_object_unref(image);
  gtk_main();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) return 2;
  const std::string mode = argv[1];
  if (mode == "drag" && argc >= 5) {
    for (int at = 4; at < argc; ++at) g_uris.emplace_back(argv[at]);
    return drag_source(std::atoi(argv[2]), std::atoi(argv[3]));
  }
  if (mode == "copy-files" && argc >= 3) {
    for (int at = 2; at < argc; ++at) g_uris.emplace_back(argv[at]);
    return copy_files();
  }
  if (mode == "copy-image" && argc == 3) return copy_image(argv[2]);
  return 2;
}
