#include "shell/engine_menu.hpp"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <vector>

namespace kavro::shell {
namespace {

// The entries that edit text or copy what is selected.
constexpr std::array kEditingActions{
    WEBKIT_CONTEXT_MENU_ACTION_CUT,    WEBKIT_CONTEXT_MENU_ACTION_COPY,
    WEBKIT_CONTEXT_MENU_ACTION_PASTE,  WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
    WEBKIT_CONTEXT_MENU_ACTION_DELETE, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
};

bool is_editing(WebKitContextMenuItem* item) {
  return std::ranges::find(kEditingActions, webkit_context_menu_item_get_stock_action(item)) != kEditingActions.end();
}

// The editing entries in their order, with a separator kept only where it stands between two of them.
std::vector<WebKitContextMenuItem*> kept_items(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuItem*> kept;
  WebKitContextMenuItem* separator = nullptr;  // the last one seen since the last kept entry
  for (GList* node = webkit_context_menu_get_items(menu); node != nullptr; node = node->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(node->data);
    if (webkit_context_menu_item_is_separator(item)) {
      if (!kept.empty()) separator = item;
    } else if (is_editing(item)) {
      if (separator != nullptr) kept.push_back(separator);
      separator = nullptr;
      kept.push_back(item);
    }
  }
  return kept;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit, gpointer data) {
  const auto scope = static_cast<EngineMenuScope>(GPOINTER_TO_INT(data));
  return trim_engine_menu(menu, webkit_hit_test_result_context_is_editable(hit), scope) ? TRUE : FALSE;
}

}  // namespace

bool trim_engine_menu(WebKitContextMenu* menu, bool editable, EngineMenuScope scope) {
  if (scope == EngineMenuScope::TextFields && !editable) return true;
  const std::vector<WebKitContextMenuItem*> kept = kept_items(menu);
  std::vector<WebKitContextMenuItem*> dropped;
  for (GList* node = webkit_context_menu_get_items(menu); node != nullptr; node = node->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(node->data);
    if (std::ranges::find(kept, item) == kept.end()) dropped.push_back(item);
  }
  for (WebKitContextMenuItem* item : dropped) webkit_context_menu_remove(menu, item);
  return kept.empty();
}

void limit_engine_menu(WebKitWebView* view, EngineMenuScope scope) {
  g_signal_connect(view, "context-menu", G_CALLBACK(&on_context_menu), GINT_TO_POINTER(static_cast<int>(scope)));
}

}  // namespace kavro::shell
