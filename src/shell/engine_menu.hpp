#pragma once
// The web engine's own menu, which a right click would show over any page: its navigation entries
// (back, forward, stop, reload), its links, pictures and media never show. A program window's
// page has its own menus, so the engine's shows only over a text field, with the editing entries;
// a browser-panel page keeps the editing entries wherever the engine offers them (copying what the
// person selected), while going back and reloading are the panel's own controls.
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitContextMenu WebKitContextMenu;

namespace kavro::shell {

enum class EngineMenuScope {
  TextFields,  // a program window: only over a text field
  Anywhere,    // a browser-panel page: wherever the engine offers editing
};

// Trims the engine's proposed `menu` to what a view of `scope` offers at a point that is, or is
// not, `editable`: the editing entries, with separators only between them. True when nothing is
// left, so that no menu shows.
bool trim_engine_menu(WebKitContextMenu* menu, bool editable, EngineMenuScope scope);

// Has every right click on `view` go through trim_engine_menu.
void limit_engine_menu(WebKitWebView* view, EngineMenuScope scope);

}  // namespace kavro::shell
