#pragma once
// Which of the web view's own menu entries and keys the window leaves to the browser.
// The interface is one page holding state that the native side shares (the chosen
// pharmacist, a running batch, an open phone session), so nothing of the browser may
// reload it, navigate it, save or print it; editing text stays as in any field.
// Portable: the names are the runtime's documented menu item names, the keys Win32
// virtual key codes.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct ContextMenuEntry {
  std::string name;
  bool separator = false;
};

// The positions of `entries` that stay in the menu, in order: on a text field its
// editing entries, with a separator only between two groups of them; elsewhere none,
// so that no menu shows.
std::vector<std::size_t> context_menu_entries_kept(const std::vector<ContextMenuEntry>& entries, bool editable);

struct KeyPress {
  unsigned virtual_key = 0;
  bool control = false;
  bool alt = false;
  bool shift = false;
};

// Whether the browser would act on the key itself: reload, print, save, find, view
// source, back and forward. Editing keys (Ctrl+C, V, X, A, Z, Y) and every
// other key are the page's. For runtimes that cannot switch the browser's keys off.
bool is_browser_key(const KeyPress& key);

}  // namespace shell
