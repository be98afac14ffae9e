#pragma once
// Files dropped on a window from another program, handed to the page's drop events.
//
// WebKitGTK gives the page such a drop without its files (a link with its address hidden).
// The window notes the local files of each drop on its web view; the page script below
// takes that drop in place of the page, fetches the files once from the interface scheme's
// route and delivers the drop again, as an ordinary drop event with File objects, to the
// element under the pointer. Drops of text or of web addresses pass untouched.
#include <string_view>

#include "window_host_state.h"

namespace shell {

// The route on the interface scheme: "<route>" lists the drop's files, "<route><id>" is one.
inline constexpr std::string_view dropped_files_route = "/.dropped-files/";

// Watches the drops on `view`.
void note_file_drops(WindowHost& host, WebKitWebView* view);

// Answers a request for `path` below dropped_files_route.
void serve_dropped_files(WindowHost& host, WebKitURISchemeRequest* request, std::string_view path);

// The page script that redelivers such drops with their files.
const char* file_drop_page_script();

}  // namespace shell
