#pragma once
// The test build only: what the window's popup menus and file pickers show, for the window
// tests to read.

namespace shell {

// When QUILLMARK_WEBDRIVER_MENU_LOG names a file, every menu the program pops up appends
// one line to it as it appears: a JSON array of its entries, each {"label", "sensitive",
// "submenu"}, a separator as {"separator": true}; every file picker a JSON object
// {"dialog": its title, "accept", "cancel": its two buttons' labels}.
void log_shown_menus();

}  // namespace shell
