/*
 * Decodes PNG bytes with a pixbuf loader and sets the result as the window's icon.
 */
#include "window_icon.h"

namespace shell {

void set_window_icon(GtkWindow* window, const Bytes& png) {
  if (png.empty()) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return;
  bool written = gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr);
  bool closed = gdk_pixbuf_loader_close(loader, nullptr);
  // The pixbuf is used only if both the write and the close succeeded; it belongs to the loader,
  // so it is set before the loader is released.
  GdkPixbuf* icon = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (icon != nullptr) gtk_window_set_icon(window, icon);
  g_object_unref(loader);
}

}  // namespace shell
