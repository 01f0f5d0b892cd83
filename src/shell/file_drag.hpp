#pragma once
// Files dragged from the desktop over a program window: the shell takes the drag whole, so that
// WebKit never opens a dropped file as a page, and tells the page where it goes and what lands.
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace kavro::shell {

// What the page of the window hears of a drag of local files, in the view's coordinates.
struct FileDragReport {
  // The drag is over (x, y).
  std::function<void(int x, int y)> over;
  // The drag left the view, or is about to end in a drop.
  std::function<void()> left;
  // The files at `paths` were dropped at (x, y).
  std::function<void(const std::vector<std::string>& paths, int x, int y)> dropped;
};

// From now on, drags of a list of addresses (text/uri-list, the form a desktop's file manager
// drags files in) over `view` are taken by the shell: accepted as a copy, reported to `report`,
// and on the drop their local files' paths reported, addresses of other schemes left out. Other
// drags are left to WebKit. Main thread only; lasts as long as `view`.
void take_file_drags(GtkWidget* view, FileDragReport report);

}  // namespace kavro::shell
