/*
 * Decides, without any WebView2 call, which context menu positions stay and which keys count as
 * the browser's; the WebView2 side feeds it menu names and key states and acts on the answer.
 */
#include "browser_ui_policy.h"

#include <algorithm>
#include <array>

namespace shell {

namespace {

constexpr std::array<std::string_view, 9> editing_entries = {"cut",  "copy", "paste", "pasteAndMatchStyle", "selectAll",
                                                             "undo", "redo", "emoji", "spellCheck"};

bool is_editing_entry(std::string_view name) {
  return std::find(editing_entries.begin(), editing_entries.end(), name) != editing_entries.end();
}

// Win32 virtual key codes.
constexpr unsigned key_left = 0x25;
constexpr unsigned key_right = 0x27;
constexpr unsigned key_home = 0x24;
constexpr unsigned key_f3 = 0x72;
constexpr unsigned key_f5 = 0x74;
constexpr unsigned key_browser_first = 0xA6;  // back, forward, refresh, stop, search, favorites,
constexpr unsigned key_browser_last = 0xAC;   // home

}  // namespace

// Example, editable: cut, copy, separator, paste gives 0, 1, 2, 3; a separator leading or ending
// the menu is dropped, as is every entry on a non-editable target. Positions come out ascending,
// which the caller's binary search needs.
std::vector<std::size_t> context_menu_entries_kept(const std::vector<ContextMenuEntry>& entries, bool editable) {
  std::vector<std::size_t> kept;
  if (!editable) return kept;
  bool separator_pending = false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].separator) {
      // Set only after a kept entry, so a leading separator never counts; several separators in
      // one run leave just one pending.
      separator_pending = !kept.empty();
      continue;
    }
    if (!is_editing_entry(entries[i].name)) continue;
    // A separator that stood between kept entries stays (the last one of a run).
    if (separator_pending) {
      std::size_t separator = i;
      while (!entries[separator].separator) --separator;
      kept.push_back(separator);
      separator_pending = false;
    }
    kept.push_back(i);
  }
  return kept;
}

bool is_browser_key(const KeyPress& key) {
  const unsigned k = key.virtual_key;
  if (k >= key_browser_first && k <= key_browser_last) return true;
  if (k == key_f5 || k == key_f3) return true;
  // Alt with Left, Right or Home; Control held as well leaves the key to the page.
  if (key.alt && !key.control && (k == key_left || k == key_right || k == key_home)) return true;
  if (key.control && !key.alt) {
    switch (k) {
      case 'R':  // reload
      case 'P':  // print
      case 'S':  // save the page
      case 'F':  // find
      case 'G':  // find again
      case 'U':  // view source
        return true;
      default:
        return false;
    }
  }
  return false;
}

}  // namespace shell
