#include "shell/engine_menu.hpp"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <vector>

namespace kavro::shell {
namespace {

// An entry that edits text or copies what is selected, with its labels in the order of
// DialogLanguage: Spanish, English, Portuguese.
struct EditingEntry {
  WebKitContextMenuAction action;
  std::array<const char*, 3> labels;
};
static_assert(static_cast<int>(DialogLanguage::Spanish) == 0 && static_cast<int>(DialogLanguage::English) == 1 &&
              static_cast<int>(DialogLanguage::Portuguese) == 2);

constexpr std::array kEditingEntries{
    EditingEntry{WEBKIT_CONTEXT_MENU_ACTION_CUT, {"Cortar", "Cut", "Recortar"}},
    EditingEntry{WEBKIT_CONTEXT_MENU_ACTION_COPY, {"Copiar", "Copy", "Copiar"}},
    EditingEntry{WEBKIT_CONTEXT_MENU_ACTION_PASTE, {"Pegar", "Paste", "Colar"}},
    EditingEntry{WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
                 {"Pegar como texto sin formato", "Paste as Plain Text", "Colar como texto sem formatação"}},
    EditingEntry{WEBKIT_CONTEXT_MENU_ACTION_DELETE, {"Eliminar", "Delete", "Excluir"}},
    EditingEntry{WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, {"Seleccionar todo", "Select All", "Selecionar tudo"}},
};

const EditingEntry* editing_entry(WebKitContextMenuAction action) {
  const auto* found = std::ranges::find(kEditingEntries, action, &EditingEntry::action);
  return found == kEditingEntries.end() ? nullptr : found;
}

// An entry that stays: an editing entry as the engine proposed it, or a separator (none).
struct Kept {
  const EditingEntry* entry = nullptr;
  bool enabled = true;
};

// The editing entries in their order, with a separator kept only where it stands between two of them.
std::vector<Kept> kept_entries(WebKitContextMenu* menu) {
  std::vector<Kept> kept;
  bool separator = false;  // one seen since the last kept entry
  for (GList* node = webkit_context_menu_get_items(menu); node != nullptr; node = node->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(node->data);
    if (webkit_context_menu_item_is_separator(item)) {
      separator = !kept.empty();
    } else if (const EditingEntry* entry = editing_entry(webkit_context_menu_item_get_stock_action(item))) {
      if (separator) kept.push_back(Kept{});
      separator = false;
      GAction* action = webkit_context_menu_item_get_gaction(item);
      kept.push_back(Kept{entry, action == nullptr || g_action_get_enabled(action)});
    }
  }
  return kept;
}

// The engine's own action under our label; the engine still performs it when it is chosen.
WebKitContextMenuItem* labelled_item(const Kept& kept, DialogLanguage language) {
  if (kept.entry == nullptr) return webkit_context_menu_item_new_separator();
  const char* label = kept.entry->labels[static_cast<std::size_t>(language)];
  WebKitContextMenuItem* item = webkit_context_menu_item_new_from_stock_action_with_label(kept.entry->action, label);
  // A new entry starts enabled: one the engine proposed disabled (cut with nothing selected) stays so.
  if (GAction* action = webkit_context_menu_item_get_gaction(item); G_IS_SIMPLE_ACTION(action)) {
    g_simple_action_set_enabled(G_SIMPLE_ACTION(action), kept.enabled);
  }
  return item;
}

bool shows_here(EngineMenuPoint point, EngineMenuScope scope) {
  return scope == EngineMenuScope::BrowserPanel || point.editable || point.selected;
}

// What a view's right clicks go through, held by its signal connection.
struct MenuLimit {
  EngineMenuScope scope;
  std::function<DialogLanguage()> language;
};

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit, gpointer data) {
  const auto* limit = static_cast<const MenuLimit*>(data);
  const EngineMenuPoint point{webkit_hit_test_result_context_is_editable(hit) != FALSE,
                              webkit_hit_test_result_context_is_selection(hit) != FALSE};
  const DialogLanguage language = limit->language ? limit->language() : DialogLanguage::Spanish;
  return trim_engine_menu(menu, point, limit->scope, language) ? TRUE : FALSE;
}

}  // namespace

bool trim_engine_menu(WebKitContextMenu* menu, EngineMenuPoint point, EngineMenuScope scope, DialogLanguage language) {
  if (!shows_here(point, scope)) return true;
  const std::vector<Kept> kept = kept_entries(menu);
  webkit_context_menu_remove_all(menu);
  for (const Kept& entry : kept) webkit_context_menu_append(menu, labelled_item(entry, language));
  return kept.empty();
}

void limit_engine_menu(WebKitWebView* view, EngineMenuScope scope, std::function<DialogLanguage()> language) {
  g_signal_connect_data(view, "context-menu", G_CALLBACK(&on_context_menu), new MenuLimit{scope, std::move(language)},
                        [](gpointer data, GClosure*) { delete static_cast<MenuLimit*>(data); }, GConnectFlags{});
}

}  // namespace kavro::shell
