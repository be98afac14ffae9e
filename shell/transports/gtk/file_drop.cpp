/*
 * Connects a web view's drag signals to the host's FileDropWatch, serves the kept files over the
 * interface scheme, and supplies the page script that fetches them. During a drag,
 * drag-data-received stores the local files the drag offers. drag-drop marks the drag as dropped
 * and makes a fresh FileDrop from those files, and data that arrives after the drop replaces that
 * drop. The page script catches the empty drop, fetches the listing and then each file, and
 * dispatches the drop again with real File objects. serve_dropped_files answers only the view that
 * took the drop.
 */
#include "file_drop.h"

#include "dropped_files.h"
#include "page_origin.h"
#include "scheme_reply.h"

namespace shell {

namespace {

// Follows `drag` from now on, forgetting the one before.
void follow_drag(FileDropWatch& watch, GdkDragContext* drag) {
  // The same drag context comes back for each data delivery and for the drop itself, so its
  // offered list and dropped flag are kept; only a new drag resets them.
  if (watch.drag == drag) return;
  if (watch.drag != nullptr) g_object_unref(watch.drag);
  // Holding a reference keeps this context alive, so a later drag cannot reuse its address and be
  // mistaken for it.
  watch.drag = GDK_DRAG_CONTEXT(g_object_ref(drag));
  watch.offered.clear();
  watch.dropped = false;
}

std::vector<std::string> uris_of(GtkSelectionData* data) {
  std::vector<std::string> uris;
  gchar** list = gtk_selection_data_get_uris(data);
  // A NULL list, when the data holds no URIs, gives an empty vector.
  if (list == nullptr) return uris;
  for (gchar** uri = list; *uri != nullptr; ++uri) uris.emplace_back(*uri);
  g_strfreev(list);
  return uris;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* drag, gint, gint, GtkSelectionData* data, guint, guint,
                           gpointer user) {
  // Only a URI list can name files, so other targets leave the watch as it is.
  if (gtk_selection_data_get_target(data) != gdk_atom_intern_static_string("text/uri-list")) return;
  auto& watch = static_cast<WindowHost*>(user)->file_drops;
  follow_drag(watch, drag);
  watch.offered = local_files_of(uris_of(data));
  // Data that arrives only with the drop itself belongs to that drop.
  if (watch.dropped) watch.drop = new_file_drop(widget, watch.offered);
}

// Runs before the web view takes the drop, so the files are there when the page asks.
gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* drag, gint, gint, guint, gpointer user) {
  auto& watch = static_cast<WindowHost*>(user)->file_drops;
  follow_drag(watch, drag);
  watch.dropped = true;
  // Every drop replaces the one before, so a page never gets the files of an earlier drop.
  watch.drop = new_file_drop(widget, watch.offered);
  // FALSE lets the web view go on to handle the drop itself, which is what brings the page its
  // drop event.
  return FALSE;
}

void finish_with_file(WebKitURISchemeRequest* request, const DroppedFile& file) {
  GFile* handle = g_file_new_for_path(file.path.c_str());
  GError* error = nullptr;
  // The size is queried first because the reply needs its length. If the query fails, the read is
  // skipped and the error from the query is reported.
  GFileInfo* info = g_file_query_info(handle, G_FILE_ATTRIBUTE_STANDARD_SIZE, G_FILE_QUERY_INFO_NONE, nullptr, &error);
  GFileInputStream* stream = info == nullptr ? nullptr : g_file_read(handle, nullptr, &error);
  g_object_unref(handle);
  if (stream == nullptr) {
    // A file that was removed or made unreadable since the drop gets a 404 carrying GIO's message,
    // which the page script turns into a failed read.
    finish_scheme_request(request, text_reply(404, error != nullptr ? error->message : "not found"), {});
    g_clear_error(&error);
    if (info != nullptr) g_object_unref(info);
    return;
  }
  // The type is guessed from the name alone, so "slip.jpg" gives image/jpeg; without a MIME type,
  // the reply falls back to octet-stream.
  gchar* guessed = g_content_type_guess(file.name.c_str(), nullptr, 0, nullptr);
  gchar* mime = g_content_type_get_mime_type(guessed);
  finish_scheme_request_with_stream(request, G_INPUT_STREAM(stream), g_file_info_get_size(info),
                                    mime != nullptr ? mime : "application/octet-stream");
  g_free(mime);
  g_free(guessed);
  g_object_unref(stream);
  g_object_unref(info);
}

// The listener captures on window, so it runs before the page's own drop handlers, and
// stopImmediatePropagation hides the empty drop from them. Files are fetched one after another in
// listing order, and the new event goes to the original target, or to the element at the drop
// point if that target has left the document.
constexpr const char* kFileDropScript = R"js((() => {
  const route = '/.dropped-files/';
  // A drop of files from another program arrives as a link whose address is hidden: a
  // text/uri-list that reads empty, and no files.
  const isHiddenFileDrop = (data) =>
    data.files.length === 0 && data.types.includes('text/uri-list') && data.getData('text/uri-list') === '';
  // A file that went away before the page took it: reading it fails, as reading a dropped
  // file that went away does, so the page reports it like any failed read.
  const unreadable = (name, why) => {
    const file = new File([], name);
    file.arrayBuffer = () => Promise.reject(new DOMException(why, 'NotReadableError'));
    return file;
  };
  const fetchFile = async (entry) => {
    try {
      const reply = await fetch(route + encodeURIComponent(entry.id), { cache: 'no-store' });
      if (!reply.ok) return unreadable(entry.name, await reply.text());
      const bytes = await reply.blob();
      return new File([bytes], entry.name, { type: bytes.type });
    } catch (error) {
      return unreadable(entry.name, String(error));
    }
  };
  const fetchFiles = async () => {
    const listing = await fetch(route, { cache: 'no-store' });
    if (!listing.ok) return [];
    const files = [];
    for (const entry of await listing.json()) files.push(await fetchFile(entry));
    return files;
  };
  window.addEventListener('drop', (event) => {
    if (!event.isTrusted || !event.dataTransfer || !isHiddenFileDrop(event.dataTransfer)) return;
    // Neither the page nor the web view takes this one: it comes again with its files.
    event.preventDefault();
    event.stopImmediatePropagation();
    const { target, clientX, clientY, screenX, screenY } = event;
    const point = { clientX, clientY, screenX, screenY };
    fetchFiles().catch(() => []).then((files) => {
      const dataTransfer = new DataTransfer();
      for (const file of files) dataTransfer.items.add(file);
      const at = target.isConnected ? target : document.elementFromPoint(clientX, clientY) || document.body;
      const init = { ...point, bubbles: true, cancelable: true, composed: true, dataTransfer };
      // With no file to hand over the drag ends as one that left.
      at.dispatchEvent(new DragEvent(files.length > 0 ? 'drop' : 'dragleave', init));
    });
  }, true);
})();)js";

}  // namespace

// Both handlers write to the one watch of the host, while the drop records which view it was made
// on.
void note_file_drops(WindowHost& host, WebKitWebView* view) {
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), &host);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), &host);
}

void serve_dropped_files(WindowHost& host, WebKitURISchemeRequest* request, std::string_view path) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* page = view == nullptr ? nullptr : webkit_web_view_get_uri(view);
  // Only the page of the view that took the drop gets its files.
  if (view == nullptr || view != host.file_drops.drop.web_view || page == nullptr || !is_interface_page(page)) {
    finish_scheme_request(request, text_reply(403, "forbidden"), {});
    return;
  }
  // The id is whatever follows the route: ".../.dropped-files/" asks for the listing and
  // ".../.dropped-files/abc" asks for file "abc". Ids are random UUID strings of hex digits and
  // dashes, which encodeURIComponent leaves unchanged.
  std::string_view id = path.substr(dropped_files_route.size());
  if (id.empty()) {
    // Only the first listing of a drop holds its files.
    std::string listing = list_dropped_files(host.file_drops.drop);
    finish_scheme_request(request, HttpLikeReply{200, "application/json", Bytes(listing.begin(), listing.end()), {}},
                          {});
    return;
  }
  // A 404 answers an unknown id, one already taken, or any id asked for before the listing.
  auto file = take_dropped_file(host.file_drops.drop, id);
  if (!file) {
    finish_scheme_request(request, text_reply(404, "not found"), {});
    return;
  }
  finish_with_file(request, *file);
}

// The page script returned here fetches from the route that serve_dropped_files answers.
const char* file_drop_page_script() { return kFileDropScript; }

}  // namespace shell
