#include "phone_upload/phone_page.h"

#include "shell/embedded_files.h"

extern const shell::EmbeddedFile phone_page_files_table[];
extern const std::size_t phone_page_files_count;

namespace quillmark {

// Served byte for byte, with no templating: the page posts to its own path, so it needs
// to know nothing about the session. It is embedded uncompressed and looked up at each
// call, since the embedded table is set up at start-up in an order no other file knows.
std::string_view phone_page_html() {
  const shell::EmbeddedFiles files(phone_page_files_table, phone_page_files_count);
  const shell::EmbeddedFile* page = shell::find_embedded(files, "/phone_page.html");
  if (page == nullptr) return {};
  return {reinterpret_cast<const char*>(page->data), page->size};
}

}  // namespace quillmark
