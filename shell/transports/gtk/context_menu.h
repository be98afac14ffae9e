#pragma once
#include <webkit2/webkit2.h>

namespace shell {

// The web view's own right-click menu keeps only its editing entries (cut, copy, paste,
// delete, select all, insert emoji), labelled in Traditional Chinese like the interface.
// The navigation entries (back, forward, stop, reload) go with every other one: reloading
// would start the interface over while the native side runs on. A menu left with nothing,
// as on plain page content, is not shown at all.
void keep_editing_entries_only(WebKitWebView* view);

}  // namespace shell
