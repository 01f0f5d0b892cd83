/*
 * Takes over four GTK drag signals of a view for drags that offer text/uri-list and leaves other
 * drags to WebKit. Motion and leave are reported as they come; a drop only asks for the data,
 * which arrives in a later signal, where the paths are worked out and reported. One FileDrag per
 * view carries the report functions and the awaited drop between the handlers.
 */
#include "shell/file_drag.hpp"

#include <utility>

namespace kavro::shell {
namespace {

struct FileDrag {
  FileDragReport report;
  // The drop whose addresses were asked for, until they come.
  GdkDragContext* dropping = nullptr;
};

GdkAtom uri_list_target() { return gdk_atom_intern_static_string("text/uri-list"); }

bool carries_addresses(GdkDragContext* context) {
  for (GList* target = gdk_drag_context_list_targets(context); target != nullptr; target = target->next) {
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list_target()) return true;
  }
  return false;
}

// Each handler runs before WebKit's own; stopping the emission keeps the drag from WebKit.
gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  if (!carries_addresses(context)) return FALSE;
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  static_cast<FileDrag*>(data)->report.over(x, y);
  g_signal_stop_emission_by_name(widget, "drag-motion");
  return TRUE;
}

void on_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
  if (!carries_addresses(context)) return;
  static_cast<FileDrag*>(data)->report.left();
  g_signal_stop_emission_by_name(widget, "drag-leave");
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  if (!carries_addresses(context)) return FALSE;
  // Marks the drop as ours: data that WebKit requests for other drags raises the same
  // drag-data-received signal, and on_data lets that pass.
  static_cast<FileDrag*>(data)->dropping = context;
  gtk_drag_get_data(widget, context, uri_list_target(), time);
  g_signal_stop_emission_by_name(widget, "drag-drop");
  return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* selection, guint,
             guint time, gpointer data) {
  auto* drag = static_cast<FileDrag*>(data);
  if (context != drag->dropping) return;
  drag->dropping = nullptr;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  std::vector<std::string> paths;
  if (gchar** uris = gtk_selection_data_get_uris(selection)) {
    for (gchar** uri = uris; *uri != nullptr; ++uri) {
      // Null for an address that is not a local file, which is skipped; escapes are decoded, so
      // %20 becomes a space.
      if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
        paths.emplace_back(path);
        g_free(path);
      }
    }
    g_strfreev(uris);
  }
  // The drop succeeds only if at least one path came out; FALSE tells the source not to delete its
  // originals.
  gtk_drag_finish(context, !paths.empty(), FALSE, time);
  if (!paths.empty()) drag->report.dropped(paths, x, y);
}

}  // namespace

void take_file_drags(GtkWidget* view, FileDragReport report) {
  auto* drag = new FileDrag{std::move(report)};
  // The view owns the FileDrag and frees it at its own end. Call this once per view: a second call
  // would replace the data under this key and free the FileDrag that the first handlers still use.
  g_object_set_data_full(G_OBJECT(view), "kavro-file-drag", drag, [](gpointer data) { delete static_cast<FileDrag*>(data); });
  g_signal_connect(view, "drag-motion", G_CALLBACK(&on_motion), drag);
  g_signal_connect(view, "drag-leave", G_CALLBACK(&on_leave), drag);
  g_signal_connect(view, "drag-drop", G_CALLBACK(&on_drop), drag);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(&on_data), drag);
}

}  // namespace kavro::shell
