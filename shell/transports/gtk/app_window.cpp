#include "app_window.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "context_menu.h"
#include "file_chooser.h"
#include "file_drop.h"
#include "navigation_policy.h"
#include "page_origin.h"
#include "web_process_end.h"
#include "window_icon.h"

namespace shell {

namespace {

// The test build's views belong to WebKitWebDriver's session, but for a test of what a view
// does for a person and never within a session: a session answers every file picker itself,
// unseen. Such a test starts the build without WebKitWebDriver and drives the page by its
// test page script (QUILLMARK_WEBDRIVER_PAGE_SCRIPT).
gboolean controlled_by_automation() {
#ifdef QUILLMARK_WEBDRIVER
  const char* uncontrolled = std::getenv("QUILLMARK_WEBDRIVER_UNCONTROLLED");
  return uncontrolled == nullptr || std::string_view(uncontrolled) != "1";
#else
  return FALSE;
#endif
}

void on_window_destroyed(GtkWidget* widget, gpointer data) {
  auto& host = *static_cast<WindowHost*>(data);
  std::erase_if(host.windows, [widget](const OpenWindow& open) { return GTK_WIDGET(open.window) == widget; });
  if (host.windows.empty()) gtk_main_quit();
}

#ifdef QUILLMARK_WEBDRIVER
// A WebDriver session ends by closing its browsing context.
void on_close_requested(WebKitWebView*, gpointer window) { gtk_widget_destroy(GTK_WIDGET(window)); }
#endif

void apply_window_settings(GtkWindow* window, const WindowSettings& settings) {
  gtk_window_set_title(window, settings.title.c_str());
  gtk_window_set_default_size(window, settings.width, settings.height);
  gtk_window_set_resizable(window, settings.resizable);
  gtk_window_set_decorated(window, settings.decorations);
  gtk_window_set_deletable(window, settings.closable);
  gtk_window_set_accept_focus(window, settings.focus);
  gtk_window_set_focus_on_map(window, settings.focus);
  gtk_window_set_keep_above(window, settings.always_on_top);
  gtk_window_set_keep_below(window, settings.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(window, settings.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, settings.skip_taskbar);
  if (settings.visible_on_all_workspaces) gtk_window_stick(window);
  if (settings.maximized) gtk_window_maximize(window);
  if (settings.fullscreen) gtk_window_fullscreen(window);
  if (settings.transparent) {
    GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_window_get_screen(window));
    if (rgba != nullptr) gtk_widget_set_visual(GTK_WIDGET(window), rgba);
    gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
  }
  // Left to the system here: GTK 3 has no separate switches for maximize and minimize
  // buttons, a drop shadow or capture protection, and binds no zoom keys in the web
  // view; the configuration asks for the system's behaviour in each.
}

WebKitWebView* new_web_view(WindowHost& host, const WindowSettings& settings) {
  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", host.web_context, "user-content-manager", host.page_content, "is-ephemeral",
      settings.incognito, "is-controlled-by-automation", controlled_by_automation(), nullptr));
  if (settings.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  // Dropped files reach the page as drag and drop events; the page handles them. When
  // drops are not for the page, the web view takes none at all.
  if (settings.drag_drop_to_page) {
    note_file_drops(host, view);
  } else {
    gtk_drag_dest_unset(GTK_WIDGET(view));
  }
  answer_file_choosers(host, view);
  refuse_foreign_navigation(host, view);
  keep_editing_entries_only(view);
  return view;
}

}  // namespace

std::string window_page_address(const WindowSettings& settings) {
  std::string_view page = settings.url;
  while (!page.empty() && page.front() == '/') page.remove_prefix(1);
  return std::string(interface_origin) + "/" + std::string(page);
}

Result<OpenWindow> create_app_window(WindowHost& host, const WindowSettings& settings) {
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (widget == nullptr) return fail("cannot create the window " + settings.label);
  GtkWindow* window = GTK_WINDOW(widget);
  apply_window_settings(window, settings);
  set_window_icon(window, host.core.context.window_icon_png);

  WebKitWebView* view = new_web_view(host, settings);
  if (view == nullptr) {
    gtk_widget_destroy(widget);
    return fail("cannot create the web view of the window " + settings.label);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  OpenWindow open{settings.label, window, view, window_page_address(settings)};
  host.windows.push_back(open);
  g_signal_connect(widget, "destroy", G_CALLBACK(on_window_destroyed), &host);
#ifdef QUILLMARK_WEBDRIVER
  g_signal_connect(view, "close", G_CALLBACK(on_close_requested), window);
#endif

  reload_after_web_process_ends(host, view);
  webkit_web_view_load_uri(view, open.page_address.c_str());
  if (settings.visible) {
    gtk_widget_show_all(widget);
  } else {
    gtk_widget_show(GTK_WIDGET(view));
  }
  return open;
}

}  // namespace shell
