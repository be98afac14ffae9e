// The upload server over real HTTP on 127.0.0.1: routing, the page, and every reply of
// the upload handler, with the inbox checked after each.
#include <gmock/gmock.h>

#include <atomic>
#include <regex>
#include <thread>

#include "phone_upload/phone_page.h"
#include "phone_upload/upload_receiver.h"
#include "upload_fixture.h"

namespace quillmark::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Expects the JSON form that the upload handler's refusals take, an object with a "detail" string.
std::string detail_of(const httplib::Result& result) { return shell::Json::parse(result->body).at("detail"); }

// Works for any method despite its name. Connection: close makes the server end the connection
// after one reply; `extra` holds further header lines, each ending in \r\n, and the final \r\n
// ends the head.
std::string get_request(const std::string& method, const std::string& target, const std::string& extra = "") {
  return method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extra + "\r\n";
}

bool has_header(const std::string& head, const std::string& name) {
  // The leading \r\n keeps a match off the status line and off header values; the match is
  // case-sensitive.
  return head.find("\r\n" + name + ":") != std::string::npos;
}

std::string header_of(const std::string& head, const std::string& name) {
  const std::string marker = "\r\n" + name + ": ";
  const auto at = head.find(marker);
  if (at == std::string::npos) return "<none>";
  const auto start = at + marker.size();
  // If the head has no \r\n after this header, find gives npos and substr takes everything up to
  // the end.
  return head.substr(start, head.find("\r\n", start) - start);
}

class PhoneServerTest : public UploadServerTest {};

TEST_F(PhoneServerTest, RoutesEveryMethodAndPathToItsReply) {
  struct Case {
    std::string method;
    std::string target;
    int status;
  };
  const std::string token_path = path();
  // Tokens must match case-sensitively, so the upper-cased token has to be a 404.
  std::string upper = TEST_TOKEN;
  for (auto& c : upper) c = static_cast<char>(std::toupper(c));
  // Only GET on the exact token path serves the page, with a query string ignored and a trailing
  // slash refused. Any other method on /u/<anything> is 405, even with a wrong token; other paths
  // are 404.
  const std::vector<Case> cases{
      {"GET", token_path, 200},
      {"GET", token_path + "?from=qr", 200},
      {"GET", "/u/" + upper, 404},
      {"GET", "/u/" + TEST_TOKEN.substr(1), 404},
      {"GET", "/u/", 404},
      {"GET", "/u", 404},
      {"GET", token_path + "/", 404},
      {"GET", "/", 404},
      {"GET", "/index.html", 404},
      {"POST", "/upload", 404},
      {"PUT", token_path, 405},
      {"DELETE", token_path, 405},
      {"PATCH", token_path, 405},
      {"OPTIONS", token_path, 405},
      {"PUT", "/u/not-the-token", 405},
      // Methods that no HTTP library knows get the same answers.
      {"FROB", token_path, 405},
      {"FROB", "/u/not-the-token", 405},
      {"FROB", "/elsewhere", 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    // Content-Length: 0 gives every method, including those that may carry a body, a defined empty
    // body.
    const auto reply = raw_exchange(port, get_request(c.method, c.target, "Content-Length: 0\r\n"));
    EXPECT_EQ(reply.status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(reply.body, phone_page_html());
      EXPECT_EQ(header_of(reply.head, "Content-Type"), "text/html; charset=utf-8");
      continue;
    }
    // Every refusal here is bare: no body and no Content-Type.
    EXPECT_EQ(reply.body, "");
    EXPECT_FALSE(has_header(reply.head, "Content-Type"));
    if (c.status == 405) {
      EXPECT_EQ(header_of(reply.head, "Allow"), "GET,HEAD,POST");
    }
  }
}

TEST_F(PhoneServerTest, HeadAnswersLikeGetWithoutTheBody) {
  const auto reply = raw_exchange(port, get_request("HEAD", path()));
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "");
  // HEAD announces the page's full length while sending no body.
  EXPECT_EQ(header_of(reply.head, "Content-Length"), std::to_string(phone_page_html().size()));
  EXPECT_EQ(header_of(reply.head, "Content-Type"), "text/html; charset=utf-8");
}

TEST_F(PhoneServerTest, ThePageIsGoneOnceTheSessionEnds) {
  ASSERT_EQ(client()->Get(path().c_str())->status, 200);
  // Clearing the token ends the session; the same path then answers an empty 404.
  state->lock()->token.reset();
  const auto gone = client()->Get(path().c_str());
  EXPECT_EQ(gone->status, 404);
  EXPECT_EQ(gone->body, "");
}

TEST_F(PhoneServerTest, ATokenSegmentThatIsNotUtf8IsABadUrl) {
  for (const std::string method : {"GET", "POST"}) {
    // %FF%FE decodes to bytes that are not UTF-8. rfind(prefix, 0) == 0 is a starts-with check.
    const auto reply = raw_exchange(port, get_request(method, "/u/%FF%FE", "Content-Length: 0\r\n"));
    EXPECT_EQ(reply.status, 400) << method;
    EXPECT_EQ(reply.body.rfind("Invalid URL: ", 0), 0u) << reply.body;
  }
}

TEST_F(PhoneServerTest, AcceptsFilesUnderNewNamesWithLowerCaseEndings) {
  // The PNG bytes hold a NUL, so the string is built with its length of 7; the empty .webp shows
  // that a zero-byte file is accepted.
  const auto result =
      post_parts({{"IMG_0001.JPG", "jpeg bytes"}, {"scan.PNG", std::string("\0\x89PNG\r\n", 7)}, {"b.webp", ""}});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(shell::Json::parse(result->body), shell::Json({{"accepted", 3}}));

  std::vector<std::string> endings;
  std::vector<std::string> contents;
  for (const auto& name : inbox_files()) {
    EXPECT_TRUE(std::regex_match(name, std::regex("[0-9a-f]{32}\\.(jpg|png|webp)"))) << name;
    // Skips the 32 hex digits and the dot, leaving the lower-cased ending.
    endings.push_back(name.substr(33));
    contents.push_back(read_file(inbox / name));
  }
  // Sorted because nothing assumes an order from inbox_files; as bytes, "" sorts before
  // "\0\x89PNG..." and that before "jpeg bytes".
  std::sort(endings.begin(), endings.end());
  std::sort(contents.begin(), contents.end());
  EXPECT_THAT(endings, ElementsAre("jpg", "png", "webp"));
  EXPECT_THAT(contents, ElementsAre("", std::string("\0\x89PNG\r\n", 7), "jpeg bytes"));
}

TEST_F(PhoneServerTest, TwentyFilesAreAcceptedAndTheTwentyFirstRefusesTheWholeRequest) {
  std::vector<FilePart> parts;
  for (int i = 0; i < 20; ++i) parts.push_back({"p" + std::to_string(i) + ".jpg", "x" + std::to_string(i)});
  const auto twenty = post_parts(parts);
  EXPECT_EQ(twenty->status, 200);
  EXPECT_EQ(shell::Json::parse(twenty->body), shell::Json({{"accepted", 20}}));
  EXPECT_THAT(inbox_files(), SizeIs(20));

  // Empties the inbox so the next check sees only what the 21-part request leaves.
  for (const auto& name : inbox_files()) std::filesystem::remove(inbox / name);
  // The 21st part is refused whatever it is, before its name is looked at.
  parts.push_back({"", "a plain field"});
  const auto twenty_one = post_parts(parts);
  EXPECT_EQ(twenty_one->status, 413);
  EXPECT_EQ(detail_of(twenty_one), "一次最多上傳 20 張");
  EXPECT_THAT(inbox_files(), IsEmpty());
}

TEST_F(PhoneServerTest, AFileOfExactlyTheLimitIsAcceptedAndOneByteMoreIsNot) {
  const auto at_limit = post_parts({{"big.jpg", std::string(MAX_FILE_BYTES, 'a')}});
  EXPECT_EQ(at_limit->status, 200);
  ASSERT_THAT(inbox_files(), SizeIs(1));
  EXPECT_EQ(std::filesystem::file_size(inbox / inbox_files()[0]), MAX_FILE_BYTES);

  // The good small file comes first and is removed with the refused one, so only the single file
  // from the first request remains.
  const auto over = post_parts({{"ok.jpg", "small"}, {"big.jpg", std::string(MAX_FILE_BYTES + 1, 'a')}});
  EXPECT_EQ(over->status, 413);
  EXPECT_EQ(detail_of(over), "檔案過大（上限 20MB）");
  EXPECT_THAT(inbox_files(), SizeIs(1));  // only the earlier request's file
}

TEST_F(PhoneServerTest, RefusesFileNamesWithoutAnAcceptedEnding) {
  // The detail names the text after the last dot, lower-cased: "photo", "" and ".jpg" give an
  // empty ending (a name that is only a dot and an ending has none), "photo." gives "." and
  // "a.jpg.exe" gives ".exe".
  const std::vector<std::pair<std::string, std::string>> cases{
      {"scan.heic", "不支援的檔案類型：.heic"}, {"", "不支援的檔案類型："},  // a part without a file name
      {"photo", "不支援的檔案類型："},          {".jpg", "不支援的檔案類型："},
      {"photo.", "不支援的檔案類型：."},        {"a.jpg.exe", "不支援的檔案類型：.exe"},
      {"ÅÄÖ.ÄBC", "不支援的檔案類型：.äbc"},
  };
  for (const auto& [filename, detail] : cases) {
    SCOPED_TRACE(filename);
    // A good file first: it is written and must be gone again.
    const auto result = post_parts({{"first.jpeg", "good"}, {filename, "data"}});
    EXPECT_EQ(result->status, 422);
    EXPECT_EQ(detail_of(result), detail);
    EXPECT_THAT(inbox_files(), IsEmpty());
  }
}

TEST_F(PhoneServerTest, ANonMultipartBodyIsRefusedBeforeTheToken) {
  // A wrong token also gets 400, not 404: the body's form is checked before the token. Both a
  // missing boundary and multipart/mixed count as non-multipart.
  for (const std::string& token : {TEST_TOKEN, std::string("wrong")}) {
    for (const std::string type : {"application/json", "multipart/form-data", "multipart/mixed; boundary=x"}) {
      SCOPED_TRACE(token + " " + type);
      const auto result = client()->Post(path(token).c_str(), R"({"files": []})", type.c_str());
      EXPECT_EQ(result->status, 400);
      EXPECT_EQ(result->body, "Invalid `boundary` for `multipart/form-data` request");
      EXPECT_EQ(result->get_header_value("Content-Type"), "text/plain; charset=utf-8");
    }
  }
}

TEST_F(PhoneServerTest, AWrongOrEndedTokenGetsAnEmptyNotFound) {
  // A wrong token gets the same bare 404 as an unknown path.
  const auto wrong = post_parts({{"a.jpg", "x"}}, std::string(64, 'b'));
  EXPECT_EQ(wrong->status, 404);
  EXPECT_EQ(wrong->body, "");
  EXPECT_FALSE(wrong->has_header("Content-Type"));

  // Ending the session makes the right token a 404 as well, and nothing is written.
  state->lock()->token.reset();
  EXPECT_EQ(post_parts({{"a.jpg", "x"}})->status, 404);
  EXPECT_THAT(inbox_files(), IsEmpty());
}

TEST_F(PhoneServerTest, UnreadableMultipartBodiesAreRefused) {
  const std::string b = BOUNDARY;
  // A lone closing delimiter means no files. A missing delimiter, a header line without a colon,
  // junk after a delimiter, or a body ending where the next part would start cannot be parsed. A
  // body ending inside part data is a read failure.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"--" + b + "--\r\n", "未收到任何檔案"},
      {"", "上傳內容無法解析"},
      {"no delimiter anywhere", "上傳內容無法解析"},
      {"--" + b + "\r\nContent-Disposition form-data\r\n\r\nx\r\n--" + b + "--\r\n", "上傳內容無法解析"},
      {"--" + b + "xx\r\n", "上傳內容無法解析"},
      // A good part, then the body ends where the next part would begin.
      {"--" + b + "\r\nContent-Disposition: form-data; name=\"files\"; filename=\"a.jpg\"\r\n\r\nx\r\n--" + b,
       "上傳內容無法解析"},
      // The body ends inside a part's data.
      {"--" + b + "\r\nContent-Disposition: form-data; name=\"files\"; filename=\"a.jpg\"\r\n\r\nx\r\n--" + b +
           "\r\nContent-Disposition: form-data; name=\"files\"; filename=\"b.jpg\"\r\n\r\npartial",
       "讀取檔案失敗"},
  };
  for (const auto& [body, detail] : cases) {
    SCOPED_TRACE(body);
    const auto result = client()->Post(path().c_str(), body, multipart_type().c_str());
    EXPECT_EQ(result->status, 422);
    EXPECT_EQ(detail_of(result), detail);
    EXPECT_THAT(inbox_files(), IsEmpty());
  }
}

TEST_F(PhoneServerTest, AClientThatStopsSendingInsideAPartKeepsNoFile) {
  const std::string complete = multipart_body({{"a.jpg", "first"}, {"b.jpg", std::string(10000, 'b')}});
  // Cutting 5000 bytes ends the body inside b.jpg's 10000 bytes; a.jpg was complete but is not
  // kept.
  const std::string cut = complete.substr(0, complete.size() - 5000);
  const auto reply =
      raw_exchange(port, "POST " + path() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + multipart_type() +
                             "\r\nContent-Length: " + std::to_string(complete.size()) + "\r\n\r\n" + cut);
  EXPECT_EQ(reply.status, 422);
  EXPECT_EQ(shell::Json::parse(reply.body).at("detail"), "讀取檔案失敗");
  EXPECT_THAT(inbox_files(), IsEmpty());
}

TEST_F(PhoneServerTest, AChunkedUploadIsReadLikeAnyOther) {
  const std::string body = multipart_body({{"a.jpg", std::string(100000, 'a')}, {"b.bmp", "bmp"}});
  // A content provider without a total length makes the client send the body with chunked transfer
  // encoding; the .bmp ending is accepted, so both files are kept.
  const auto result = client()->Post(
      path().c_str(),
      [&body](size_t offset, httplib::DataSink& sink) {
        // Sends at most 777 bytes per call; `offset` advances by what was written, and done()
        // after the last piece ends the chunked body.
        const size_t size = std::min<size_t>(777, body.size() - offset);
        sink.write(body.data() + offset, size);
        if (offset + size == body.size()) sink.done();
        return true;
      },
      multipart_type().c_str());
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_THAT(inbox_files(), SizeIs(2));
}

TEST_F(PhoneServerTest, TheConnectionServesTheNextRequestAfterARefusedUpload) {
  auto http = client();
  http->set_keep_alive(true);
  // 21 parts of 50000 bytes: the request is refused at the 21st part, with body bytes still
  // unread.
  std::vector<FilePart> parts(21, FilePart{"a.jpg", std::string(50000, 'z')});
  EXPECT_EQ(http->Post(path().c_str(), multipart_body(parts), multipart_type().c_str())->status, 413);
  // The next request on the same client must still get its own reply, here the wrong token's 404.
  EXPECT_EQ(http->Post(path("wrong").c_str(), multipart_body(parts), multipart_type().c_str())->status, 404);
  EXPECT_EQ(http->Get(path().c_str())->status, 200);
}

TEST_F(PhoneServerTest, TwoPhonesUploadingAtOnceBothSucceed) {
  std::atomic<int> accepted{0};
  std::vector<std::thread> phones;
  for (int phone = 0; phone < 2; ++phone) {
    // Both phones send the same file name, so ten distinct inbox files show that stored names
    // never come from the client's names.
    phones.emplace_back([&] {
      std::vector<FilePart> parts(5, FilePart{"same-name.jpg", std::string(300000, 'p')});
      const auto result = post_parts(parts);
      // `accepted` is atomic because both threads add to it.
      if (result && result->status == 200) accepted += shell::Json::parse(result->body).at("accepted").get<int>();
    });
  }
  for (auto& phone : phones) phone.join();
  EXPECT_EQ(accepted, 10);
  EXPECT_THAT(inbox_files(), SizeIs(10));  // every name distinct
}

// Twenty files at the file limit are, with their framing, just over the body limit: the
// last file cannot be read whole, and none of the nineteen written before it stays.
TEST_F(PhoneServerTest, TheBodyLimitCutsTheLastOfTwentyFullSizeFiles) {
  const std::string b = BOUNDARY;
  const std::string head = "--" + b + "\r\nContent-Disposition: form-data; name=\"files\"; filename=\"f.jpg\"\r\n\r\n";
  const std::string tail = "\r\n";
  const std::string close = "--" + b + "--\r\n";
  // One part is its header, MAX_FILE_BYTES of data and the closing \r\n; twenty of them plus the
  // final delimiter give the body length sent as Content-Length.
  const std::uint64_t part_size = head.size() + MAX_FILE_BYTES + tail.size();
  const std::uint64_t total = 20 * part_size + close.size();
  // Stops the test if the limits change so that twenty full files would fit.
  ASSERT_GT(total, BODY_LIMIT_BYTES);
  // One 64 KiB buffer is written repeatedly instead of building a full file in memory.
  const std::string filler(1 << 16, 'f');

  const auto result = client()->Post(
      path().c_str(), static_cast<size_t>(total),
      [&](size_t offset, size_t length, httplib::DataSink& sink) {
        // Writes whatever piece of the framing or the data lies at `offset`.
        const std::uint64_t in_part = offset % part_size;
        if (offset >= 20 * part_size) {
          sink.write(close.data() + (offset - 20 * part_size), close.size() - (offset - 20 * part_size));
        } else if (in_part < head.size()) {
          sink.write(head.data() + in_part, head.size() - in_part);
        } else if (in_part < head.size() + MAX_FILE_BYTES) {
          const std::uint64_t left = head.size() + MAX_FILE_BYTES - in_part;
          // A data piece is bounded by what is left of this file, by the filler's size and by the
          // length the client asks for.
          sink.write(filler.data(), static_cast<size_t>(std::min<std::uint64_t>({left, filler.size(), length})));
        } else {
          const std::uint64_t at = in_part - head.size() - MAX_FILE_BYTES;
          sink.write(tail.data() + at, tail.size() - at);
        }
        return true;
      },
      multipart_type().c_str());
  ASSERT_TRUE(result) << httplib::to_string(result.error());
  // The body limit shows up as a read failure (422) on the last file rather than as 413.
  EXPECT_EQ(result->status, 422);
  EXPECT_EQ(detail_of(result), "讀取檔案失敗");
  EXPECT_THAT(inbox_files(), IsEmpty());
}

}  // namespace
}  // namespace quillmark::testing
