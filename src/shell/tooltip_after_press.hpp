#pragma once
// Tooltips of a web view after a press: as elsewhere on the desktop, a press puts the tooltips
// away until the pointer moves.
#include <gtk/gtk.h>

namespace kavro::shell {

// After a button press in `view`, no tooltip shows until the pointer has moved from where it was
// pressed. The page names the tooltip of what lies under the pointer only once its own process has
// taken the pointer's arrival; on a busy machine that comes after the press, and the tooltip of a
// control that opened something over itself (a picture's thumbnail and its viewer) was drawn over
// what it opened until the pointer moved. Main thread only; lasts as long as `view`.
void hold_tooltips_after_press(GtkWidget* view);

}  // namespace kavro::shell
