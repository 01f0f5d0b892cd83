// The web engine's own menus, as it proposes them over a page, a text field, a link or a picture,
// trimmed for a program window and for a browser-panel page.
#include "shell/engine_menu.hpp"

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace kavro::shell {
namespace {

constexpr int kSeparator = -1;
constexpr int kOwnEntry = -2;  // an entry of the engine's own with no stock action ("Copy Link with Highlight")

WebKitContextMenu* proposed(const std::vector<int>& entries) {
  GList* items = nullptr;
  for (int entry : entries) {
    WebKitContextMenuItem* item = nullptr;
    if (entry == kSeparator) {
      item = webkit_context_menu_item_new_separator();
    } else if (entry == kOwnEntry) {
      GSimpleAction* action = g_simple_action_new("copy-link-with-highlight", nullptr);
      item = webkit_context_menu_item_new_from_gaction(G_ACTION(action), "Copy Link with Highlight", nullptr);
      g_object_unref(action);
    } else {
      item = webkit_context_menu_item_new_from_stock_action(static_cast<WebKitContextMenuAction>(entry));
    }
    items = g_list_append(items, item);
  }
  WebKitContextMenu* menu = webkit_context_menu_new_with_items(items);
  g_list_free(items);
  return menu;
}

std::vector<int> entries_of(WebKitContextMenu* menu) {
  std::vector<int> entries;
  for (GList* node = webkit_context_menu_get_items(menu); node != nullptr; node = node->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(node->data);
    entries.push_back(webkit_context_menu_item_is_separator(item) ? kSeparator
                                                                  : static_cast<int>(webkit_context_menu_item_get_stock_action(item)));
  }
  return entries;
}

TEST(EngineMenuTest, OnlyTheEditingEntriesStayAndAProgramWindowShowsThemOnlyOverATextField) {
  enum : int {
    Back = WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
    Forward = WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
    Stop = WEBKIT_CONTEXT_MENU_ACTION_STOP,
    Reload = WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
    Cut = WEBKIT_CONTEXT_MENU_ACTION_CUT,
    Copy = WEBKIT_CONTEXT_MENU_ACTION_COPY,
    Paste = WEBKIT_CONTEXT_MENU_ACTION_PASTE,
    Delete = WEBKIT_CONTEXT_MENU_ACTION_DELETE,
    SelectAll = WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
    Separator = kSeparator,
  };
  struct Case {
    std::string where;
    std::vector<int> proposed;
    bool editable;
    std::vector<int> in_window;  // empty: no menu shows
    std::vector<int> in_panel;
  };
  const std::vector<Case> cases = {
      {"the page's ground", {Back, Forward, Stop, Reload}, false, {}, {}},
      {"a text field",
       {Cut, Copy, Paste, Delete, Separator, SelectAll, Separator, WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI, WEBKIT_CONTEXT_MENU_ACTION_UNICODE},
       true,
       {Cut, Copy, Paste, Delete, Separator, SelectAll},
       {Cut, Copy, Paste, Delete, Separator, SelectAll}},
      {"a misspelt word in a text field",
       {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, Separator, WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
        WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, Separator, Cut, Copy, Paste, WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT},
       true,
       {Cut, Copy, Paste, WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT},
       {Cut, Copy, Paste, WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT}},
      {"selected text on a link",
       {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, Separator, Copy, kOwnEntry},
       false,
       {},
       {Copy}},
      {"a picture",
       {WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD, Separator, Back, Forward, Stop, Reload},
       false,
       {},
       {}},
  };
  for (const Case& c : cases) {
    for (const auto& [scope, expected] : {std::pair{EngineMenuScope::TextFields, c.in_window}, std::pair{EngineMenuScope::Anywhere, c.in_panel}}) {
      const char* view = scope == EngineMenuScope::TextFields ? "a program window" : "a browser-panel page";
      WebKitContextMenu* menu = proposed(c.proposed);
      const bool none = trim_engine_menu(menu, c.editable, scope);
      EXPECT_EQ(none, expected.empty()) << c.where << " in " << view;
      if (!none) {
        EXPECT_EQ(entries_of(menu), expected) << c.where << " in " << view;
      }
      g_object_unref(menu);
    }
  }
}

}  // namespace
}  // namespace kavro::shell
