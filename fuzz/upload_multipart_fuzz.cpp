// Fuzzes the upload handler's multipart path: the body after the first byte goes to
// receive_phone_upload in blocks whose size the first byte picks, with a real inbox
// behind it. Aborts when the reply and the inbox disagree (files kept after an error,
// a count that is not the inbox's), when a reply is not one the handler gives, or when
// the multipart reader sees other parts in the body fed whole than fed in blocks.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "phone_upload/inbox.h"
#include "phone_upload/multipart_reader.h"
#include "phone_upload/upload_receiver.h"

namespace {

namespace fs = std::filesystem;
using namespace quillmark;

const std::string TOKEN(64, 'f');
constexpr std::string_view BOUNDARY = "XyZzy";

struct Fixture {
  fs::path inbox;
  PhoneUploadState state;
  Fixture() : inbox(make_inbox()), state(inbox) { state.lock()->token = TOKEN; }
  static fs::path make_inbox() {
    std::string pattern = (fs::temp_directory_path() / "qm-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return fs::path(pattern) / "inbox";
  }
};

// Every event of a reading, data joined, so that two readings compare whole.
struct RecordingSink final : MultipartSink {
  std::vector<std::string> events;
  bool in_data = false;
  bool part_begin(const MultipartPart& part) override {
    events.push_back("begin " + part.name.value_or("-") + " " + part.filename.value_or("-"));
    in_data = false;
    return true;
  }
  bool part_data(std::string_view bytes) override {
    if (!in_data) events.emplace_back();
    events.back().append(bytes);
    in_data = true;
    return true;
  }
  bool part_end() override {
    events.push_back("end");
    in_data = false;
    return true;
  }
};

std::size_t files_below(const fs::path& folder) {
  std::size_t count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) count += entry.is_regular_file() ? 1 : 0;
  return count;
}

bool is_handler_reply(int status) { return status == 200 || status == 413 || status == 422 || status == 500; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture fixture;
  if (size == 0) return 0;
  // Small blocks cut the framing everywhere; large ones carry a part's end, the next
  // head and its data in one block, as socket reads do.
  const std::size_t pick = data[0];
  const std::size_t block = pick < 200 ? 1 + (pick * 131) % 4099 : (pick - 199) * 1200;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  fs::create_directories(fixture.inbox);

  const BodyReader read_body = [&](const std::function<bool(const char*, std::size_t)>& receive) {
    for (std::size_t at = 0; at < body.size(); at += block) {
      const std::string_view piece = body.substr(at, block);
      if (!receive(piece.data(), piece.size())) return false;
    }
    return true;
  };
  const HttpReply reply =
      receive_phone_upload(fixture.state, TOKEN, "multipart/form-data; boundary=" + std::string(BOUNDARY), read_body);
  if (!is_handler_reply(reply.status)) std::abort();
  const std::size_t kept = files_below(fixture.inbox);
  if (reply.status == 200) {
    const auto accepted = shell::Json::parse(reply.body).at("accepted").get<std::size_t>();
    if (accepted != kept || list_inbox(fixture.inbox).size() != kept || kept > MAX_FILES_PER_REQUEST) std::abort();
  } else if (kept != 0) {
    std::abort();
  }
  std::error_code ignored;
  fs::remove_all(fixture.inbox, ignored);

  RecordingSink whole, in_blocks;
  MultipartReader whole_reader(BOUNDARY), block_reader(BOUNDARY);
  const auto whole_state = whole_reader.feed(body, whole);
  auto block_state = block_reader.state();
  for (std::size_t at = 0; at < body.size(); at += block)
    block_state = block_reader.feed(body.substr(at, block), in_blocks);
  // Data handed on before the end is seen may differ in how it is cut, never in content.
  if (whole_state != block_state || whole.events != in_blocks.events) std::abort();
  return 0;
}
