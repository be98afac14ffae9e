// What the Windows window leaves of the browser around its page, and the size it opens
// at: plain decisions over names, key codes and numbers, tested here on Linux.
#include "browser_ui_policy.h"

#include <gtest/gtest.h>

#include "frame_size.h"

namespace shell {
namespace {

std::vector<std::string> names_kept(const std::vector<ContextMenuEntry>& entries, bool editable) {
  std::vector<std::string> names;
  for (std::size_t i : context_menu_entries_kept(entries, editable)) {
    names.push_back(entries[i].separator ? "|" : entries[i].name);
  }
  return names;
}

// A separator as the runtime lists it: its own kind, with a name of its own.
ContextMenuEntry separator() { return {"separator", true}; }

// The menus the runtime offers on a page, on a link and in a text field (documented
// item names, in the runtime's order).
const std::vector<ContextMenuEntry> page_menu = {{"back"},       {"forward"}, {"reload"},        separator(),
                                                 {"saveAs"},     {"print"},   {"createQrCode"},  {"share"},
                                                 {"webCapture"}, separator(), {"inspectElement"}};
const std::vector<ContextMenuEntry> field_menu = {{"emoji"},
                                                  separator(),
                                                  {"undo"},
                                                  {"redo"},
                                                  separator(),
                                                  {"cut"},
                                                  {"copy"},
                                                  {"paste"},
                                                  {"pasteAndMatchStyle"},
                                                  {"selectAll"},
                                                  separator(),
                                                  {"spellCheck"},
                                                  {"writingDirection"},
                                                  separator(),
                                                  {"inspectElement"}};
const std::vector<ContextMenuEntry> field_in_link_menu = {
    {"openLinkInNewWindow"}, {"copyLinkLocation"}, separator(),   {"cut"},     {"copy"}, {"paste"}, separator(),
    {"saveLinkAs"},          separator(),          {"selectAll"}, separator(), {"print"}};

TEST(ContextMenu, PageContentShowsNoMenu) {
  EXPECT_TRUE(context_menu_entries_kept(page_menu, false).empty());
  // Not editable: even the editing entries of a selection go, and with them the menu.
  EXPECT_TRUE(context_menu_entries_kept(field_menu, false).empty());
}

TEST(ContextMenu, TextFieldsKeepTheirEditingEntriesBetweenSingleSeparators) {
  EXPECT_EQ(names_kept(field_menu, true),
            (std::vector<std::string>{"emoji", "|", "undo", "redo", "|", "cut", "copy", "paste", "pasteAndMatchStyle",
                                      "selectAll", "|", "spellCheck"}));
  // Link and page entries around the field's go, and no separator is left doubled,
  // leading or trailing.
  EXPECT_EQ(names_kept(field_in_link_menu, true), (std::vector<std::string>{"cut", "copy", "paste", "|", "selectAll"}));
  EXPECT_TRUE(context_menu_entries_kept(page_menu, true).empty());
}

TEST(BrowserKeys, ReloadPrintSaveFindBackAndForwardAreTheBrowsers) {
  constexpr unsigned f3 = 0x72, f5 = 0x74, left = 0x25, right = 0x27, browser_back = 0xA6, browser_refresh = 0xA8,
                     browser_home = 0xAC;
  struct Case {
    KeyPress key;
    bool browser;
  };
  const Case cases[] = {
      {{f5}, true},
      {{f5, true}, true},
      {{f5, false, false, true}, true},
      {{'R', true}, true},
      {{'R', true, false, true}, true},
      {{'P', true}, true},
      {{'S', true}, true},
      {{'F', true}, true},
      {{f3}, true},
      {{'U', true}, true},
      {{left, false, true}, true},
      {{right, false, true}, true},
      {{browser_back}, true},
      {{browser_refresh}, true},
      {{browser_home}, true},
      // The page's and the text fields' own keys.
      {{'C', true}, false},
      {{'V', true}, false},
      {{'X', true}, false},
      {{'A', true}, false},
      {{'Z', true}, false},
      {{'Z', true, false, true}, false},
      {{'Y', true}, false},
      {{'R'}, false},
      {{'P', false, false, true}, false},
      {{left}, false},
      {{left, true}, false},
      {{right, false, false, true}, false},
      {{0x0D}, false},
      {{0x1B}, false},
      // AltGr arrives as Ctrl+Alt: a character, not a shortcut.
      {{'R', true, true}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_browser_key(c.key), c.browser)
        << "key " << c.key.virtual_key << " ctrl " << c.key.control << " alt " << c.key.alt << " shift " << c.key.shift;
  }
}

TEST(FrameSize, LogicalPixelsInTheMonitorsDpi) {
  const PixelSize window{1600, 900};
  EXPECT_EQ(physical_size(window, 96), (PixelSize{1600, 900}));
  EXPECT_EQ(physical_size(window, 120), (PixelSize{2000, 1125}));
  EXPECT_EQ(physical_size(window, 144), (PixelSize{2400, 1350}));
  EXPECT_EQ(physical_size(window, 192), (PixelSize{3200, 1800}));
  // Halves round up, as the system's own scaling does; no DPI reads as 96.
  EXPECT_EQ(physical_size({1001, 899}, 120), (PixelSize{1251, 1124}));
  EXPECT_EQ(physical_size({1002, 898}, 120), (PixelSize{1253, 1123}));
  EXPECT_EQ(physical_size(window, 0), window);
}

}  // namespace
}  // namespace shell
