#include "file_chooser.h"

#include <vector>

#include "accept_filter.h"

namespace shell {

namespace {

constexpr const char* kMessageChannel = "fileInputAccept";

// A file input opens its picker only from a click (a person's, or the page's own
// input.click()), whose capturing listeners run before the picker is asked for; the
// message travels to the window ahead of the request.
constexpr const char* kPageScript = R"js((() => {
  document.addEventListener('click', (event) => {
    const input = event.target;
    if (input instanceof HTMLInputElement && input.type === 'file') {
      window.webkit.messageHandlers.fileInputAccept.postMessage(input.accept);
    }
  }, true);
})();
)js";

void on_accept_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto& host = *static_cast<WindowHost*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  host.file_input_accept = text;
  g_free(text);
}

GtkFileFilter* new_filter(const AcceptFilter& accepted) {
  GtkFileFilter* filter = gtk_file_filter_new();
  std::string name;
  for (const auto& ending : accepted.endings) name += (name.empty() ? "" : " ") + ending;
  for (const auto& type : accepted.mime_types) name += (name.empty() ? "" : " ") + type;
  gtk_file_filter_set_name(filter, name.c_str());
  for (const auto& pattern : accepted.patterns) gtk_file_filter_add_pattern(filter, pattern.c_str());
  for (const auto& type : accepted.mime_types) gtk_file_filter_add_mime_type(filter, type.c_str());
  return filter;
}

struct PendingChoice {
  GtkFileChooserNative* dialog;
  WebKitFileChooserRequest* request;
};

std::vector<std::string> chosen_files(GtkFileChooser* chooser) {
  std::vector<std::string> files;
  GSList* names = gtk_file_chooser_get_filenames(chooser);
  for (GSList* each = names; each != nullptr; each = each->next) files.emplace_back(static_cast<char*>(each->data));
  g_slist_free_full(names, g_free);
  return files;
}

void on_response(GtkNativeDialog*, gint response, gpointer data) {
  auto* pending = static_cast<PendingChoice*>(data);
  std::vector<std::string> files;
  if (response == GTK_RESPONSE_ACCEPT) files = chosen_files(GTK_FILE_CHOOSER(pending->dialog));
  if (files.empty()) {
    webkit_file_chooser_request_cancel(pending->request);
  } else {
    // The page checks every file itself: one picked past the filter (a name typed in)
    // reaches it and is refused there like a dropped one.
    std::vector<const gchar*> list;
    for (const auto& file : files) list.push_back(file.c_str());
    list.push_back(nullptr);
    webkit_file_chooser_request_select_files(pending->request, list.data());
  }
  g_object_unref(pending->request);
  g_object_unref(pending->dialog);
  delete pending;
}

gboolean on_run_file_chooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer data) {
  auto& host = *static_cast<WindowHost*>(data);
  const OpenWindow* open = window_of(host, view);
  GtkWindow* parent = open != nullptr ? open->window : nullptr;
  // GTK's own words of its Traditional Chinese translation, set here: the program may
  // run without that locale.
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new("選擇檔案", parent, GTK_FILE_CHOOSER_ACTION_OPEN, "開啟(_O)", "取消(_C)");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, webkit_file_chooser_request_get_select_multiple(request));
  gtk_file_chooser_set_local_only(chooser, TRUE);

  AcceptFilter accepted = accept_filter(host.file_input_accept);
  host.file_input_accept.clear();  // it belongs to this request alone
  if (!accepted.empty()) {
    gtk_file_chooser_add_filter(chooser, new_filter(accepted));  // takes the floating reference
  } else if (GtkFileFilter* types = webkit_file_chooser_request_get_mime_types_filter(request)) {
    gtk_file_chooser_add_filter(chooser, types);
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);

  auto* pending = new PendingChoice{dialog, WEBKIT_FILE_CHOOSER_REQUEST(g_object_ref(request))};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  return TRUE;  // answered here, not by the web view's own English dialog
}

}  // namespace

std::string file_chooser_page_script() { return kPageScript; }

void follow_file_input_accept(WindowHost& host) {
  webkit_user_content_manager_register_script_message_handler(host.page_content, kMessageChannel);
  g_signal_connect(host.page_content, (std::string("script-message-received::") + kMessageChannel).c_str(),
                   G_CALLBACK(on_accept_message), &host);
}

void answer_file_choosers(WindowHost& host, WebKitWebView* view) {
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(on_run_file_chooser), &host);
}

}  // namespace shell
