#pragma once
// The file picker that a page's file input opens: the system's dialog with Traditional
// Chinese texts and a filter of the input's `accept`, endings in any case.
#include <string>

#include "window_host_state.h"

namespace shell {

// The page script that tells the window the `accept` of a file input about to open its
// picker: the web view's request names MIME types only, never the endings.
std::string file_chooser_page_script();

// Listens for what that script tells; once per host, on its content manager.
void follow_file_input_accept(WindowHost& host);

// Answers the file picker requests of `view` with the dialog.
void answer_file_choosers(WindowHost& host, WebKitWebView* view);

}  // namespace shell
