#pragma once
// The web engine's own menu, which a right click would show over any page: its navigation entries
// (back, forward, stop, reload), its links, pictures and media never show. A program window's
// page has its own menus, so the engine's shows only over a text field, with the editing entries,
// and over text the person selected, to copy it; a browser-panel page keeps the editing entries
// wherever the engine offers them, while going back and reloading are the panel's own controls.
// The entries kept read in the interface's language, not in the system's.
#include "dialog_texts/dictionaries.hpp"

#include <functional>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitContextMenu WebKitContextMenu;

namespace kavro::shell {

using dialog_texts::DialogLanguage;

enum class EngineMenuScope {
  ProgramWindow,  // over a text field, or over selected text
  BrowserPanel,   // wherever the engine offers editing
};

// Where a right click falls.
struct EngineMenuPoint {
  bool editable = false;  // in a text field
  bool selected = false;  // on text the person selected
};

// Trims the engine's proposed `menu` to what a view of `scope` offers at `point`: the editing
// entries, labelled in `language`, each enabled as the engine proposed it, with separators only
// between them. True when nothing is left, so that no menu shows.
bool trim_engine_menu(WebKitContextMenu* menu, EngineMenuPoint point, EngineMenuScope scope, DialogLanguage language);

// Has every right click on `view` go through trim_engine_menu, in the language `language` tells
// at that moment.
void limit_engine_menu(WebKitWebView* view, EngineMenuScope scope, std::function<DialogLanguage()> language);

}  // namespace kavro::shell
