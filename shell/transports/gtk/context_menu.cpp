#include "context_menu.h"

#include <vector>

namespace shell {

namespace {

struct EditingEntry {
  WebKitContextMenuAction action;
  const char* label;
};

// The entries of GTK's own text-field menu, labelled in its Traditional Chinese words: the
// interface speaks that language whatever the desktop's, and WebKitGTK carries no such
// translation. Left out with the navigation entries: those for links and images (a slip's
// image leaves the program only through the audit export), and the input method and
// Unicode control character submenus, which WebKitGTK labels in English only and which
// would put invisible marks into names and numbers.
constexpr EditingEntry editing_entries[] = {
    {WEBKIT_CONTEXT_MENU_ACTION_CUT, "剪下(_T)"},        {WEBKIT_CONTEXT_MENU_ACTION_COPY, "複製(_C)"},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE, "貼上(_P)"},      {WEBKIT_CONTEXT_MENU_ACTION_DELETE, "刪除(_D)"},
    {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, "全選(_A)"}, {WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI, "插入繪文字(_E)"},
};

const EditingEntry* editing_entry(WebKitContextMenuAction action) {
  for (const auto& entry : editing_entries) {
    if (entry.action == action) return &entry;
  }
  return nullptr;
}

struct KeptEntry {
  const EditingEntry* entry = nullptr;  // nullptr: a separator
  bool enabled = true;                  // cut, copy and delete only with a selection
};

bool is_enabled(WebKitContextMenuItem* item) {
  GAction* action = webkit_context_menu_item_get_gaction(item);
  return action == nullptr || g_action_get_enabled(action);
}

// The editing entries among the menu's, in their order, a separator kept only between two
// groups of them.
std::vector<KeptEntry> editing_entries_of(WebKitContextMenu* menu) {
  std::vector<KeptEntry> kept;
  bool separator_due = false;
  for (GList* node = webkit_context_menu_get_items(menu); node != nullptr; node = node->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
    if (webkit_context_menu_item_is_separator(item)) {
      separator_due = !kept.empty();
      continue;
    }
    const EditingEntry* entry = editing_entry(webkit_context_menu_item_get_stock_action(item));
    if (entry == nullptr) continue;
    if (separator_due) kept.push_back({});
    separator_due = false;
    kept.push_back({entry, is_enabled(item)});
  }
  return kept;
}

WebKitContextMenuItem* new_item(const KeptEntry& kept) {
  if (kept.entry == nullptr) return webkit_context_menu_item_new_separator();
  WebKitContextMenuItem* item =
      webkit_context_menu_item_new_from_stock_action_with_label(kept.entry->action, kept.entry->label);
  // A new stock item starts enabled whatever the page's state.
  GAction* action = webkit_context_menu_item_get_gaction(item);
  if (G_IS_SIMPLE_ACTION(action)) g_simple_action_set_enabled(G_SIMPLE_ACTION(action), kept.enabled);
  return item;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  std::vector<KeptEntry> kept = editing_entries_of(menu);
  // TRUE: handled, and no menu is shown.
  if (kept.empty()) return TRUE;
  webkit_context_menu_remove_all(menu);
  for (const KeptEntry& entry : kept) webkit_context_menu_append(menu, new_item(entry));
  return FALSE;
}

}  // namespace

void keep_editing_entries_only(WebKitWebView* view) {
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace shell
