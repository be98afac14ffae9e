#include "accept_filter.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace shell {
namespace {

using Strings = std::vector<std::string>;

TEST(AcceptFilterTest, TheIntakesEndingsMatchInAnyCase) {
  AcceptFilter filter = accept_filter(".jpg,.jpeg,.png,.webp,.bmp");
  EXPECT_EQ(filter.patterns, (Strings{"*.[jJ][pP][gG]", "*.[jJ][pP][eE][gG]", "*.[pP][nN][gG]", "*.[wW][eE][bB][pP]",
                                      "*.[bB][mM][pP]"}));
  EXPECT_EQ(filter.endings, (Strings{".jpg", ".jpeg", ".png", ".webp", ".bmp"}));
  EXPECT_TRUE(filter.mime_types.empty());
}

TEST(AcceptFilterTest, SortsEntriesAndLeavesOutWhatIsNeitherEndingNorType) {
  // the accept text, the endings and the MIME types taken from it
  const std::vector<std::tuple<std::string, Strings, Strings>> cases = {
      {"", {}, {}},
      {" .PNG , .png,.Png ", {".png"}, {}},
      {"image/*, IMAGE/PNG, image/png", {}, {"image/*", "image/png"}},
      {".tar.gz,.jpg", {".tar.gz", ".jpg"}, {}},
      // a lone dot, patterns' characters, parameters, two slashes, bare words, empty entries
      {".,.j*g,.j?g,.[a],.a\\b,./x,image/png;q=1,a/b/c,*/*,image/p*,jpg,,", {}, {}},
  };
  for (const auto& [accept, endings, types] : cases) {
    SCOPED_TRACE(accept);
    AcceptFilter filter = accept_filter(accept);
    EXPECT_EQ(filter.endings, endings);
    EXPECT_EQ(filter.mime_types, types);
    EXPECT_EQ(filter.patterns.size(), filter.endings.size());
    EXPECT_EQ(filter.empty(), endings.empty() && types.empty());
  }
}

// The patterns as GTK's file filter matches them against the names a dialog lists.
TEST(AcceptFilterTest, GtksFilterOffersOnlyTheAcceptedEndings) {
  GtkFileFilter* filter = gtk_file_filter_new();
  g_object_ref_sink(filter);
  for (const auto& pattern : accept_filter(".jpg,.jpeg,.png,.webp,.bmp").patterns) {
    gtk_file_filter_add_pattern(filter, pattern.c_str());
  }
  // a file name, and whether the filter offers it
  const std::vector<std::pair<std::string, bool>> names = {
      {"slip.jpg", true},      {"SLIP.JPG", true}, {"相片.JpEg", true},  {"scan.PNG", true},
      {"phone.webp", true},    {"old.Bmp", true},  {"notes.txt", false}, {"form.pdf", false},
      {"slip.jpg.txt", false}, {"slipjpg", false}, {"slip.jpgx", false}, {"slip.jp", false},
  };
  for (const auto& [name, offered] : names) {
    SCOPED_TRACE(name);
    GtkFileFilterInfo info{};
    info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
    info.display_name = name.c_str();
    EXPECT_EQ(gtk_file_filter_filter(filter, &info) != FALSE, offered);
  }
  g_object_unref(filter);
}

}  // namespace
}  // namespace shell
