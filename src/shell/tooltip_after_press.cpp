#include "shell/tooltip_after_press.hpp"

namespace kavro::shell {
namespace {

// Where the last press was, while the pointer has not moved from there.
struct Press {
  bool held = false;
  double x = 0;
  double y = 0;
};

gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* press = static_cast<Press*>(data);
  *press = {true, event->x_root, event->y_root};
  return FALSE;
}

gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer data) {
  auto* press = static_cast<Press*>(data);
  if (event->x_root != press->x || event->y_root != press->y) press->held = false;
  return FALSE;
}

// Runs before the view's own answer, which would show the page's tooltip: stopping the question
// here shows none.
gboolean on_query_tooltip(GtkWidget* view, gint, gint, gboolean keyboard, GtkTooltip*, gpointer data) {
  if (keyboard || !static_cast<Press*>(data)->held) return FALSE;
  g_signal_stop_emission_by_name(view, "query-tooltip");
  return FALSE;
}

}  // namespace

void hold_tooltips_after_press(GtkWidget* view) {
  auto* press = new Press;
  g_object_set_data_full(G_OBJECT(view), "kavro-tooltip-press", press, [](gpointer data) { delete static_cast<Press*>(data); });
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_press), press);
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(on_motion), press);
  g_signal_connect(view, "query-tooltip", G_CALLBACK(on_query_tooltip), press);
}

}  // namespace kavro::shell
