#include "page_origin.h"

#include <glib.h>

namespace shell {

namespace {

std::string lower(const char* text) {
  gchar* down = g_ascii_strdown(text, -1);
  std::string out = down;
  g_free(down);
  return out;
}

}  // namespace

std::string origin_of(std::string_view uri) {
  std::string text(uri);
  GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  // Unparsable addresses, like host-less ones, give the empty origin, which never matches an
  // interface page.
  if (parsed == nullptr) return {};
  std::string origin;
  const char* host = g_uri_get_host(parsed);
  if (host != nullptr && host[0] != '\0') {
    origin = lower(g_uri_get_scheme(parsed)) + "://" + lower(host);
    // Only an explicit port is appended; -1 means the address gave none.
    if (g_uri_get_port(parsed) != -1) origin += ":" + std::to_string(g_uri_get_port(parsed));
  }
  g_uri_unref(parsed);
  return origin;
}

bool is_interface_page(std::string_view uri) { return origin_of(uri) == interface_origin; }

}  // namespace shell
