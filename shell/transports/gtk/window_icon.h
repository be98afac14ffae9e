#pragma once
#include <gtk/gtk.h>

#include "shell/ipc.h"

namespace shell {

// Sets the window's icon from PNG bytes. An image that does not decode leaves the
// system's default icon: the window works without one.
void set_window_icon(GtkWindow* window, const Bytes& png);

}  // namespace shell
