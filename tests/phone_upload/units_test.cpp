// The pieces under the commands and the server that have rules of their own: the
// poisoning lock, address selection, random names, file endings, text repair and the
// multipart reader.
#include <gmock/gmock.h>

#include <regex>
#include <set>

#include "phone_upload/inbox.h"
#include "phone_upload/lan_addresses.h"
#include "phone_upload/multipart_reader.h"
#include "phone_upload/poison_mutex.h"
#include "phone_upload/random_ids.h"
#include "phone_upload/text.h"
#include "phone_upload/upload_receiver.h"
#include "upload_fixture.h"

namespace quillmark::testing {
namespace {

using shell::net::InterfaceAddress;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Only an exception that starts while a guard is held and escapes it marks the mutex poisoned.
TEST(PhonePoisonMutexTest, OnlyAnExceptionLeavingTheLockedSectionPoisons) {
  PoisonMutex<int> value(1);
  { *value.lock() = 2; }
  EXPECT_FALSE(value.poisoned());

  // An exception that is thrown and caught inside the section is no failure of the holder.
  {
    auto guard = value.lock();
    try {
      throw std::runtime_error("handled");
    } catch (const std::runtime_error&) {
    }
    *guard = 3;
  }
  EXPECT_FALSE(value.poisoned());

  // A lock taken while an older exception unwinds (in a destructor) and released normally.
  struct LocksOnUnwind {
    PoisonMutex<int>& value;
    // This lock is taken while an unrelated exception is already unwinding. Poisoning therefore
    // cannot rest on whether any exception is in flight when the guard is released.
    ~LocksOnUnwind() { *value.lock() = 4; }
  };
  try {
    LocksOnUnwind cleanup{value};
    throw std::runtime_error("unrelated");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(value.poisoned());
  EXPECT_EQ(*value.lock(), 4);

  try {
    auto guard = value.lock();
    *guard = 5;
    throw std::runtime_error("the holder fails");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(value.poisoned());
  // Once poisoned, every lock yields a false guard. The repeated call returns instead of blocking,
  // which shows the failed holder's guard released the mutex.
  EXPECT_FALSE(static_cast<bool>(value.lock()));
  EXPECT_FALSE(static_cast<bool>(value.lock()));  // for good, and the lock is free again
}

TEST(PhoneLanAddressesTest, PreferredFirstThenUsableInterfaceAddressesOnce) {
  const auto v4 = [](const char* name, const char* ip) { return InterfaceAddress{name, true, ip}; };
  const std::vector<InterfaceAddress> listed{
      v4("lo", "127.0.0.1"),     v4("eth0", "192.168.1.20"), InterfaceAddress{"eth0", false, "fe80::1"},
      v4("eth0", "169.254.3.4"), v4("wlan0", "10.0.0.7"),    v4("br0", "192.168.1.20"),
      v4("tun0", "127.10.0.1"),  v4("eth1", "172.16.0.2"),
  };
  struct Case {
    std::optional<std::string> preferred;
    bool listing_fails;
    std::vector<std::string> expected;
  };
  // A preferred address goes first and is not repeated. A loopback preference is dropped, but one
  // not listed or in 169.254 is kept. A failed listing leaves only the preference.
  const std::vector<Case> cases{
      {"10.0.0.7", false, {"10.0.0.7", "192.168.1.20", "172.16.0.2"}},
      {std::nullopt, false, {"192.168.1.20", "10.0.0.7", "172.16.0.2"}},
      {"127.0.1.1", false, {"192.168.1.20", "10.0.0.7", "172.16.0.2"}},
      // The preferred address is held only to the loopback rule.
      {"169.254.9.9", false, {"169.254.9.9", "192.168.1.20", "10.0.0.7", "172.16.0.2"}},
      {"10.0.0.7", true, {"10.0.0.7"}},
      {std::nullopt, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.preferred.value_or("none"));
    const shell::Result<std::vector<InterfaceAddress>> input =
        c.listing_fails ? shell::Result<std::vector<InterfaceAddress>>(shell::fail("no list")) : listed;
    EXPECT_THAT(select_lan_addresses(c.preferred, input), ElementsAreArray(c.expected));
  }
  // Loopback and 169.254 entries alone give an empty result.
  const auto only_unusable = std::vector<InterfaceAddress>{v4("lo", "127.0.0.1"), v4("lo", "169.254.10.20")};
  EXPECT_TRUE(select_lan_addresses(std::nullopt, only_unusable).empty());
}

TEST(PhoneRandomIdsTest, TokensAreTwoVersionFourUuids) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const auto token = new_session_token();
    ASSERT_TRUE(token);
    // The pattern is two undashed 32-digit hex groups, each with a 4 at position 13 and 8, 9, a or
    // b at position 17. All 200 draws must differ.
    ASSERT_TRUE(std::regex_match(*token, std::regex("([0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}){2}"))) << *token;
    seen.insert(*token);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(PhoneExtensionTest, LowerCasesTheFinalComponentsExtension) {
  // Only the last path component counts, after a trailing slash and with backslash as a separator.
  // A leading dot is no extension and a bare final dot is. Lower-casing also maps non-ASCII
  // letters, where the result may be longer than the input.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"IMG_0001.JPG", ".jpg"},
      {"photo", ""},
      {".jpg", ""},
      {"photo.", "."},
      {"a.tar.gz", ".gz"},
      {"..jpg", ".jpg"},
      {"dir/x.PNG", ".png"},
      {"c:\\dir\\x.Webp", ".webp"},
      {"x.jpg/", ".jpg"},
      {"dir.jpg/photo", ""},
      {"..", ""},
      {"", ""},
      {"a.ΣΑΣ", ".σας"},
      {"b.İ", ".i\xCC\x87"},
      {"照片.JPEG", ".jpeg"},
  };
  for (const auto& [name, extension] : cases) EXPECT_EQ(dotted_lower_extension(name), extension) << name;
}

TEST(PhoneTextTest, RepairsInvalidUtf8SequenceBySequence) {
  EXPECT_EQ(utf8_lossy("plain"), "plain");
  EXPECT_EQ(utf8_lossy("\xE7\x85\xA7.jpg"), "\xE7\x85\xA7.jpg");
  // An invalid byte becomes one replacement mark. A valid multi-byte sequence is left as it
  // stands.
  EXPECT_EQ(utf8_lossy("a\xFF"
                       "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(utf8_lossy("\xE7\x85.jpg"), "\xEF\xBF\xBD.jpg");                      // a cut sequence is one mark
  EXPECT_EQ(utf8_lossy("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");                  // overlong: two
  EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate: three
  // is_valid_utf8 checks the same rules without repairing anything.
  EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));
  EXPECT_TRUE(is_valid_utf8("\xF0\x9F\x93\xB7"));
}

TEST(PhoneMultipartBoundaryTest, ReadsOnlyMultipartFormDataWithABoundary) {
  // Type and parameter names match in any case, and a quoted boundary may hold spaces and
  // semicolons. An empty or unclosed boundary, a missing one, or another multipart subtype gives
  // nullopt.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"multipart/form-data; boundary=abc", "abc"},
      {"Multipart/Form-Data;boundary=\"a b;c\"", "a b;c"},
      {"multipart/form-data; charset=utf-8; BOUNDARY=x-1", "x-1"},
      {"multipart/form-data", std::nullopt},
      {"multipart/form-data; boundary=", std::nullopt},
      {"multipart/form-data; boundary=\"unclosed", std::nullopt},
      {"multipart/mixed; boundary=abc", std::nullopt},
      {"application/json", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [type, boundary] : cases) EXPECT_EQ(multipart_form_boundary(type), boundary) << type;
}

// Each part adds its header line and then an empty entry, and part_data appends to that entry.
// Data split across calls therefore still ends up as one string. A missing name or filename shows
// as "-".
struct RecordingSink : MultipartSink {
  std::vector<std::string> events;
  bool part_begin(const MultipartPart& part) override {
    events.push_back("begin " + part.name.value_or("-") + " " + part.filename.value_or("-"));
    events.push_back("");
    return true;
  }
  bool part_data(std::string_view bytes) override {
    events.back().append(bytes);
    return true;
  }
  bool part_end() override {
    events.push_back("end");
    return true;
  }
};

TEST(PhoneMultipartReaderTest, GivesTheSamePartsHoweverTheBodyIsCut) {
  const std::string b = "XyZ";
  // Data that holds pieces of the delimiter, CRLFs and a near-boundary.
  const std::string tricky = "a\r\n--XyA\r\n-\r\n--Xy";
  // The body has a preamble and data with near-delimiters. The second delimiter has trailing
  // spaces, lower-case headers, an unquoted name and a percent-encoded filename*. The third part
  // has no headers, the second has empty data, and an epilogue follows.
  const std::string body =
      "preamble\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"files\"; filename=\"a.jpg\"\r\n\r\n" + tricky +
      "\r\n--" + b + "  \r\ncontent-disposition: form-data; name=files; filename*=UTF-8''%E7%85%A7.png\r\n\r\n" +
      "\r\n--" + b + "\r\n\r\nno headers\r\n--" + b + "--\r\nepilogue";
  const std::vector<std::string> expected{
      "begin files a.jpg", tricky, "end", "begin files \xE7\x85\xA7.png", "", "end", "begin - -", "no headers", "end"};

  // Every split point of the body is fed in two calls, and the second call must report done.
  for (std::size_t cut = 0; cut <= body.size(); ++cut) {
    RecordingSink sink;
    MultipartReader reader(b);
    reader.feed(std::string_view(body).substr(0, cut), sink);
    EXPECT_EQ(reader.feed(std::string_view(body).substr(cut), sink), MultipartReader::State::done) << cut;
    ASSERT_EQ(sink.events, expected) << "cut at " << cut;
  }
  // Every block size is tried, from one byte to the whole body.
  for (std::size_t block = 1; block <= body.size(); ++block) {
    RecordingSink sink;
    MultipartReader reader(b);
    for (std::size_t at = 0; at < body.size(); at += block) reader.feed(std::string_view(body).substr(at, block), sink);
    EXPECT_EQ(reader.state(), MultipartReader::State::done) << "blocks of " << block;
    ASSERT_EQ(sink.events, expected) << "blocks of " << block;
  }
}

TEST(PhoneMultipartReaderTest, TellsWhereAnIncompleteBodyStopped) {
  const std::string start = "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.jpg\"\r\n";
  // Each truncated body must stop in the state where it ended. A header line with no colon,
  // delimiter padding of 300 spaces, and a header past MULTIPART_MAX_HEADER_BYTES are all
  // malformed.
  const std::vector<std::pair<std::string, MultipartReader::State>> cases{
      {"", MultipartReader::State::preamble},
      {"--b", MultipartReader::State::after_delimiter},
      {start, MultipartReader::State::headers},
      {start + "\r\nsome data", MultipartReader::State::body},
      {start + "\r\nsome data\r\n--b", MultipartReader::State::after_delimiter},
      {start + "no colon\r\n\r\n", MultipartReader::State::malformed},
      {"--b" + std::string(300, ' ') + "\r\n", MultipartReader::State::malformed},
      {"--b\r\nX-Long: " + std::string(MULTIPART_MAX_HEADER_BYTES, 'h'), MultipartReader::State::malformed},
  };
  for (const auto& [body, state] : cases) {
    RecordingSink sink;
    MultipartReader reader("b");
    EXPECT_EQ(reader.feed(body, sink), state) << body.substr(0, 80);
  }
}

TEST(PhoneFormatTest, UtcSecondsAsCalendarText) {
  EXPECT_EQ(format_utc_seconds(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(format_utc_seconds(1797237005), "2026-12-14T08:30:05Z");
  // The expected text shows a leap day.
  EXPECT_EQ(format_utc_seconds(951782400), "2000-02-29T00:00:00Z");
}

}  // namespace
}  // namespace quillmark::testing
