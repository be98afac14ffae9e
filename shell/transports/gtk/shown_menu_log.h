#pragma once
// The test build only: what the window's popup menus show, for the window tests to read.

namespace shell {

// When QUILLMARK_WEBDRIVER_MENU_LOG names a file, every menu the program pops up appends
// one line to it as it appears: a JSON array of its entries, each {"label", "sensitive",
// "submenu"}, a separator as {"separator": true}.
void log_shown_menus();

}  // namespace shell
