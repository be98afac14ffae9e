/*
 * Builds a native save chooser from JSON options, shows it without blocking and hands the chosen
 * filename, or nothing, to a callback. show_save_dialog allocates a PendingSave that owns the
 * dialog reference and the callback; on_response, run on the response signal, reads the answer,
 * frees both and only then calls the callback.
 */
#include "save_dialog.h"

#include <filesystem>

namespace shell {

namespace {

std::string text_option(const Json& options, const char* key) {
  if (!options.is_object()) return {};
  auto found = options.find(key);
  return found != options.end() && found->is_string() ? found->get<std::string>() : std::string();
}

void add_filters(GtkFileChooser* chooser, const Json& options) {
  // Missing or non-array filters add nothing; entries that are not objects are skipped.
  if (!options.is_object() || !options.contains("filters") || !options["filters"].is_array()) return;
  for (const auto& entry : options["filters"]) {
    if (!entry.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    std::string name = text_option(entry, "name");
    gtk_file_filter_set_name(filter, name.c_str());
    if (entry.contains("extensions") && entry["extensions"].is_array()) {
      for (const auto& extension : entry["extensions"]) {
        if (!extension.is_string()) continue;
        std::string text = extension.get<std::string>();
        // Each extension becomes a glob, so "md" gives "*.md"; "*" stays a match-all pattern.
        std::string pattern = text == "*" ? "*" : "*." + text;
        gtk_file_filter_add_pattern(filter, pattern.c_str());
      }
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
}

void apply_default_path(GtkFileChooser* chooser, const std::string& default_path) {
  if (default_path.empty()) return;
  std::filesystem::path path(default_path);
  std::error_code error;
  // An absolute path to an existing folder only sets the folder and proposes no name; a failed
  // check counts as not a folder.
  if (path.is_absolute() && std::filesystem::is_directory(path, error)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  // Otherwise the parent folder is used if it exists and the last part is proposed as the name:
  // "/tmp/x/notes.md" opens /tmp/x with notes.md, while a bare "docs" becomes the file name.
  if (path.has_parent_path() && std::filesystem::is_directory(path.parent_path(), error)) {
    gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
  }
  gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
}

struct PendingSave {
  GtkFileChooserNative* dialog;
  std::function<void(SaveAnswer)> done;
};

void on_response(GtkNativeDialog*, gint response, gpointer data) {
  auto* pending = static_cast<PendingSave*>(data);
  std::optional<std::string> chosen;
  // Any response other than accept, such as cancelling or closing, yields no path.
  if (response == GTK_RESPONSE_ACCEPT) {
    gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(pending->dialog));
    if (file != nullptr) chosen = std::string(file);
    g_free(file);
  }
  // The callback is moved out before the record is deleted so it survives, and runs last so
  // nothing freed is touched afterwards.
  auto done = std::move(pending->done);
  g_object_unref(pending->dialog);
  delete pending;
  done(chosen);
}

}  // namespace

void show_save_dialog(GtkWindow* parent, const Json& options, std::function<void(SaveAnswer)> done) {
  std::string title = text_option(options, "title");
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.empty() ? nullptr : title.c_str(), parent,
                                                             GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, options);
  apply_default_path(chooser, text_option(options, "defaultPath"));
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);

  // Shown without a nested loop: the main thread goes on serving the page while the
  // calling worker waits for the answer.
  auto* pending = new PendingSave{dialog, std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace shell
