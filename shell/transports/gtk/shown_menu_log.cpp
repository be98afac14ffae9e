#include "shown_menu_log.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace shell {

namespace {

// A menu item's text: the label of the first GtkLabel inside it (GTK's model-built items
// hold theirs in a box beside an icon).
const char* item_label(GtkWidget* widget) {
  if (GTK_IS_LABEL(widget)) return gtk_label_get_label(GTK_LABEL(widget));
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  const char* found = nullptr;
  for (GList* node = children; node != nullptr && found == nullptr; node = node->next) {
    found = item_label(GTK_WIDGET(node->data));
  }
  g_list_free(children);
  return found;
}

nlohmann::json menu_entries(GtkMenu* menu) {
  auto entries = nlohmann::json::array();
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* node = children; node != nullptr; node = node->next) {
    GtkWidget* item = GTK_WIDGET(node->data);
    if (!gtk_widget_get_visible(item)) continue;
    if (GTK_IS_SEPARATOR_MENU_ITEM(item)) {
      entries.push_back({{"separator", true}});
      continue;
    }
    const char* label = item_label(item);
    entries.push_back(
        {{"label", label == nullptr ? "" : label},
         {"sensitive", gtk_widget_get_sensitive(item) != FALSE},
         {"submenu", GTK_IS_MENU_ITEM(item) && gtk_menu_item_get_submenu(GTK_MENU_ITEM(item)) != nullptr}});
  }
  g_list_free(children);
  return entries;
}

std::string response_label(GtkDialog* dialog, GtkResponseType response) {
  GtkWidget* button = gtk_dialog_get_widget_for_response(dialog, response);
  const char* label = GTK_IS_BUTTON(button) ? gtk_button_get_label(GTK_BUTTON(button)) : nullptr;
  return label == nullptr ? "" : label;
}

// A file picker: the dialog that GtkFileChooserNative shows when no portal answers.
nlohmann::json file_picker(GtkDialog* dialog) {
  const char* title = gtk_window_get_title(GTK_WINDOW(dialog));
  return {{"dialog", title == nullptr ? "" : title},
          {"accept", response_label(dialog, GTK_RESPONSE_ACCEPT)},
          {"cancel", response_label(dialog, GTK_RESPONSE_CANCEL)}};
}

gboolean on_widget_mapped(GSignalInvocationHint*, guint, const GValue* values, gpointer path) {
  auto* widget = static_cast<GtkWidget*>(g_value_get_object(&values[0]));
  if (GTK_IS_MENU(widget)) {
    std::ofstream log(static_cast<const char*>(path), std::ios::app);
    log << menu_entries(GTK_MENU(widget)).dump() << '\n';
  } else if (GTK_IS_FILE_CHOOSER_DIALOG(widget)) {
    std::ofstream log(static_cast<const char*>(path), std::ios::app);
    log << file_picker(GTK_DIALOG(widget)).dump() << '\n';
  }
  return TRUE;  // stay connected
}

}  // namespace

void log_shown_menus() {
  const char* path = std::getenv("QUILLMARK_WEBDRIVER_MENU_LOG");
  if (path == nullptr || *path == '\0') return;
  // Every widget's "map" passes here: a menu is built anew for each popup, and a file
  // picker's dialog is the native picker's own, so there is nothing to connect to in advance.
  g_type_class_ref(GTK_TYPE_WIDGET);
  g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, on_widget_mapped, g_strdup(path), g_free);
}

}  // namespace shell
