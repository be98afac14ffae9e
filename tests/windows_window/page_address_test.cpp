// The Windows window's address checks are plain text work, so they are tested here on
// Linux: they decide which pages the web view may show and whose calls reach the
// bridge.
#include "page_address.h"

#include <gtest/gtest.h>

#include "shell/serving.h"

namespace shell {
namespace {

// An interface page needs the https scheme, exactly the host quillmark.localhost and no port.
// Letter case does not matter, and a path, query or fragment may follow. A longer host, the host
// inside a query, userinfo or fragment, other schemes and the empty string are all refused.
TEST(PageAddress, OnlyTheInterfaceHostIsAnInterfacePage) {
  struct Case {
    const char* uri;
    bool interface_page;
  };
  const Case cases[] = {
      {"https://quillmark.localhost/index.html", true},
      {"https://quillmark.localhost/", true},
      {"HTTPS://QuillMark.LocalHost/index.html?x#y", true},
      {"https://quillmark.localhost", true},
      {"http://quillmark.localhost/index.html", false},
      {"https://quillmark.localhost:8443/index.html", false},
      {"https://quillmark.localhost.example.com/", false},
      {"https://example.com/?https://quillmark.localhost/", false},
      {"https://quillmark.localhost@example.com/", false},
      {"https://example.com#@quillmark.localhost/", false},
      {"file:///C:/Users/a/Desktop/slip.png", false},
      {"about:blank", false},
      {"", false},
  };
  // Streaming the uri names the failing case in the message.
  for (const auto& c : cases) EXPECT_EQ(is_interface_page(c.uri), c.interface_page) << c.uri;
}

TEST(PageAddress, OriginAndPathOfAnAddress) {
  // `origin_of` lowercases the host, keeps an explicit port and drops userinfo. It yields an empty
  // string when the address has no authority or no scheme.
  EXPECT_EQ(origin_of("https://Quillmark.localhost/ipc/x"), "https://quillmark.localhost");
  EXPECT_EQ(origin_of("http://127.0.0.1:4200/a"), "http://127.0.0.1:4200");
  EXPECT_EQ(origin_of("https://user:pw@example.com/"), "https://example.com");
  EXPECT_EQ(origin_of("data:text/html,hi"), "");
  EXPECT_EQ(origin_of("://host/"), "");

  // `path_after_authority` drops the leading slash, the query and the fragment, but leaves percent
  // escapes undecoded. An address with no path gives an empty string.
  EXPECT_EQ(path_after_authority("https://quillmark.localhost/ipc/plugin%3Asql%7Cload?x=1#f"),
            "ipc/plugin%3Asql%7Cload");
  EXPECT_EQ(path_after_authority("https://quillmark.localhost/asset/C%3A%5Ca.png"), "asset/C%3A%5Ca.png");
  EXPECT_EQ(path_after_authority("https://quillmark.localhost"), "");
}

}  // namespace
}  // namespace shell
