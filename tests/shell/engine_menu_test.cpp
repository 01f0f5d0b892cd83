// The web engine's own menus, as it proposes them over a page, a text field, selected text, a link
// or a picture, trimmed for a program window and for a browser-panel page, and labelled in the
// interface's language.
#include "shell/engine_menu.hpp"

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace kavro::shell {
namespace {

// Builds menus as WebKit would propose them, hands them to trim_engine_menu and reads back what is
// left. A menu is written as a list of ints: proposed() turns the list into real WebKit items, and
// entries_of() turns a trimmed menu back into such a list, so a table row can be compared whole.
// labels_of() reads the texts instead. Trimming edits the menu in place, so a new one is built for
// each scope and language and released afterwards.
constexpr int kSeparator = -1;
// Negative like the separator's marker, so neither can be taken for a stock action. This one only
// goes in: entries_of() reads such an item back as WebKit's custom action code, and no expected
// list holds it.
constexpr int kOwnEntry = -2;
// An entry as the engine proposes it, disabled (cut and copy with nothing selected).
constexpr int kDisabled = 0x10000;  // an entry of the engine's own with no stock action ("Copy Link with Highlight")

// The caller gets a reference to release. Both markers are tested before the flag, because -1 and
// -2 as negative ints have the kDisabled bit set too and would otherwise be masked into
// meaningless action codes.
WebKitContextMenu* proposed(const std::vector<int>& entries) {
  GList* items = nullptr;
  for (int entry : entries) {
    WebKitContextMenuItem* item = nullptr;
    if (entry == kSeparator) {
      item = webkit_context_menu_item_new_separator();
    } else if (entry == kOwnEntry) {
      GSimpleAction* action = g_simple_action_new("copy-link-with-highlight", nullptr);
      item = webkit_context_menu_item_new_from_gaction(G_ACTION(action), "Copy Link with Highlight", nullptr);
      // The item holds its own reference to the action, so the one from g_simple_action_new is
      // dropped.
      g_object_unref(action);
    } else {
      // Masking strips the flag: an entry of 5 | 0x10000 gives action 5, whose GAction is then
      // disabled on the next line.
      item = webkit_context_menu_item_new_from_stock_action(static_cast<WebKitContextMenuAction>(entry & ~kDisabled));
      if ((entry & kDisabled) != 0) g_simple_action_set_enabled(G_SIMPLE_ACTION(webkit_context_menu_item_get_gaction(item)), FALSE);
    }
    items = g_list_append(items, item);
  }
  WebKitContextMenu* menu = webkit_context_menu_new_with_items(items);
  // Frees the list nodes alone, since the items now belong to the menu.
  g_list_free(items);
  return menu;
}

std::vector<int> entries_of(WebKitContextMenu* menu) {
  std::vector<int> entries;
  // The list belongs to the menu, so it is walked without being freed.
  for (GList* node = webkit_context_menu_get_items(menu); node != nullptr; node = node->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(node->data);
    if (webkit_context_menu_item_is_separator(item)) {
      entries.push_back(kSeparator);
      // A separator has no action to ask about, so it must not reach the lines below.
      continue;
    }
    const bool enabled = g_action_get_enabled(webkit_context_menu_item_get_gaction(item));
    // Stock codes lie below 0x10000, so the flag can be added without touching them, and the
    // result equals a table entry such as Copy | kDisabled.
    entries.push_back(static_cast<int>(webkit_context_menu_item_get_stock_action(item)) | (enabled ? 0 : kDisabled));
  }
  return entries;
}

// The labels the menu shows, separators left out.
std::vector<std::string> labels_of(WebKitContextMenu* menu) {
  std::vector<std::string> labels;
  for (GList* node = webkit_context_menu_get_items(menu); node != nullptr; node = node->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(node->data);
    if (webkit_context_menu_item_is_separator(item)) continue;
    // The calls that reach the label are marked deprecated; the two macros silence that warning
    // for this line alone.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    labels.emplace_back(gtk_action_get_label(webkit_context_menu_item_get_action(item)));  // the one reader of an entry's label
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  return labels;
}

TEST(EngineMenuTest, OnlyTheEditingEntriesStayAndAProgramWindowShowsThemOverATextFieldOrASelection) {
  // An unscoped enum over int converts to int by itself, so the rows below can mix these short
  // names with kDisabled and WebKit's own constants.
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
    EngineMenuPoint point;
    std::vector<int> in_window;  // empty: no menu shows
    std::vector<int> in_panel;
  };
  // Separators follow the entries around them. In the text field row the one after Select All goes
  // with the emoji and Unicode entries, as it would end the menu, while the one before Select All
  // stays. In the misspelt row both go with the spelling entries.
  const std::vector<Case> cases = {
      {"the page's ground", {Back, Forward, Stop, Reload}, {}, {}, {}},
      {"a text field",
       {Cut, Copy, Paste, Delete, Separator, SelectAll, Separator, WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI, WEBKIT_CONTEXT_MENU_ACTION_UNICODE},
       {.editable = true},
       {Cut, Copy, Paste, Delete, Separator, SelectAll},
       {Cut, Copy, Paste, Delete, Separator, SelectAll}},
      {"an empty text field",
       {Cut | kDisabled, Copy | kDisabled, Paste, Delete | kDisabled, Separator, SelectAll | kDisabled},
       {.editable = true},
       {Cut | kDisabled, Copy | kDisabled, Paste, Delete | kDisabled, Separator, SelectAll | kDisabled},
       {Cut | kDisabled, Copy | kDisabled, Paste, Delete | kDisabled, Separator, SelectAll | kDisabled}},
      {"a misspelt word in a text field",
       {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, Separator, WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
        WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, Separator, Cut, Copy, Paste, WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT},
       {.editable = true},
       {Cut, Copy, Paste, WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT},
       {Cut, Copy, Paste, WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT}},
      {"selected text", {Copy, kOwnEntry, Separator, Back, Forward, Stop, Reload}, {.selected = true}, {Copy}, {Copy}},
      {"selected text on a link",
       {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, Separator, Copy, kOwnEntry},
       {.selected = true},
       {Copy},
       {Copy}},
      {"a link",
       {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD},
       {},
       {},
       {}},
      {"a picture",
       {WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD, Separator, Back, Forward, Stop, Reload},
       {},
       {},
       {}},
  };
  for (const Case& c : cases) {
    for (const auto& [scope, expected] : {std::pair{EngineMenuScope::ProgramWindow, c.in_window}, std::pair{EngineMenuScope::BrowserPanel, c.in_panel}}) {
      const char* view = scope == EngineMenuScope::ProgramWindow ? "a program window" : "a browser-panel page";
      WebKitContextMenu* menu = proposed(c.proposed);
      // True means that no menu is to be shown. The language has no bearing here, as entries_of()
      // compares action codes and not labels.
      const bool none = trim_engine_menu(menu, c.point, scope, DialogLanguage::Spanish);
      EXPECT_EQ(none, expected.empty()) << c.where << " in " << view;
      // When no menu is to be shown, what is left in it doesn't matter and isn't compared.
      if (!none) {
        EXPECT_EQ(entries_of(menu), expected) << c.where << " in " << view;
      }
      g_object_unref(menu);
    }
  }
}

TEST(EngineMenuTest, TheEntriesKeptReadInTheInterfacesLanguage) {
  // Eight entries go in and six labels come out: the separator has none, and Reload is dropped by
  // the trimming.
  const std::vector<int> text_field = {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
                                       WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT, WEBKIT_CONTEXT_MENU_ACTION_DELETE, kSeparator,
                                       WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, WEBKIT_CONTEXT_MENU_ACTION_RELOAD};
  // The labels follow the order of text_field, so a right word on the wrong entry fails as well.
  const std::vector<std::pair<DialogLanguage, std::vector<std::string>>> languages = {
      {DialogLanguage::Spanish, {"Cortar", "Copiar", "Pegar", "Pegar como texto sin formato", "Eliminar", "Seleccionar todo"}},
      {DialogLanguage::English, {"Cut", "Copy", "Paste", "Paste as Plain Text", "Delete", "Select All"}},
      {DialogLanguage::Portuguese, {"Recortar", "Copiar", "Colar", "Colar como texto sem formatação", "Excluir", "Selecionar tudo"}},
  };
  for (const auto& [language, labels] : languages) {
    for (const EngineMenuScope scope : {EngineMenuScope::ProgramWindow, EngineMenuScope::BrowserPanel}) {
      WebKitContextMenu* menu = proposed(text_field);
      ASSERT_FALSE(trim_engine_menu(menu, {.editable = true}, scope, language));
      EXPECT_EQ(labels_of(menu), labels) << static_cast<int>(language);
      g_object_unref(menu);
    }
  }
}

}  // namespace
}  // namespace kavro::shell
