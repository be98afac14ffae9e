#include "phone_upload/upload_receiver.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <system_error>

#include "phone_upload/multipart_reader.h"
#include "phone_upload/random_ids.h"
#include "phone_upload/text.h"
#include "shell/file_write.h"
#include "shell/ipc.h"
#include "shell/path_text.h"
#include "shell/text.h"

namespace quillmark {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view UNREADABLE_BODY_TEXT = "上傳內容無法解析";
constexpr std::string_view NO_FILES_TEXT = "未收到任何檔案";
constexpr std::string_view TOO_MANY_FILES_TEMPLATE = "一次最多上傳 {} 張";
constexpr std::string_view UNSUPPORTED_TYPE_TEMPLATE = "不支援的檔案類型：{}";
constexpr std::string_view UNREADABLE_FILE_TEXT = "讀取檔案失敗";
constexpr std::string_view FILE_TOO_LARGE_TEXT = "檔案過大（上限 20MB）";
constexpr std::string_view WRITE_FAILED_TEXT = "寫入失敗";
constexpr std::string_view INTERNAL_ERROR_TEXT = "內部錯誤";

HttpReply json_reply(int status, const shell::Json& body) { return {status, "application/json", body.dump(), false}; }

// One part on its way to the inbox: written into the incoming folder as it arrives and
// moved into the inbox only once whole.
class IncomingFile {
 public:
  IncomingFile(fs::path path, shell::StreamedFileWriter writer) : path_(std::move(path)), writer_(std::move(writer)) {}
  IncomingFile(const IncomingFile&) = delete;
  IncomingFile& operator=(const IncomingFile&) = delete;
  ~IncomingFile() {
    if (path_.empty()) return;
    writer_.close();
    std::error_code ignored;
    fs::remove(path_, ignored);
  }

  bool write(std::string_view bytes) { return static_cast<bool>(writer_.write(bytes)); }

  // Closes the file and renames it to `target`; false leaves nothing behind.
  bool move_to(const fs::path& target) {
    if (!writer_.close()) return false;
    std::error_code error;
    fs::rename(path_, target, error);
    if (error) return false;
    path_.clear();
    return true;
  }

 private:
  fs::path path_;  // empty once moved
  shell::StreamedFileWriter writer_;
};

// Judges the parts of one request as the reader delivers them and streams the accepted
// ones into the inbox; keeps the list of completely written files for their removal.
class UploadReceiver final : public MultipartSink {
 public:
  explicit UploadReceiver(fs::path inbox) : inbox_(std::move(inbox)) {}
  UploadReceiver(const UploadReceiver&) = delete;
  UploadReceiver& operator=(const UploadReceiver&) = delete;
  // Whatever ends the request short of success (an exception included) keeps no file.
  ~UploadReceiver() override {
    if (!kept_) remove_files(written_);
  }

  bool part_begin(const MultipartPart& part) override {
    if (written_.size() >= MAX_FILES_PER_REQUEST) {
      return fail(413, fmt::format(fmt::runtime(TOO_MANY_FILES_TEMPLATE), MAX_FILES_PER_REQUEST));
    }
    extension_ = dotted_lower_extension(part.filename.value_or(""));
    if (std::find(ALLOWED_EXTENSIONS.begin(), ALLOWED_EXTENSIONS.end(), extension_) == ALLOWED_EXTENSIONS.end()) {
      return fail(422, fmt::format(fmt::runtime(UNSUPPORTED_TYPE_TEMPLATE), extension_));
    }
    size_ = 0;
    // A name or file that cannot be made is reported as a failed write once the part has
    // been read, like any other write failure.
    const auto name = new_uuid_simple();
    if (!name) return true;
    auto file_name = shell::path_from_utf8(*name + extension_);
    if (!file_name) return true;
    name_ = std::move(*file_name);
    const fs::path incoming = inbox_ / INCOMING_FOLDER;
    std::error_code ignored;
    fs::create_directory(incoming, ignored);
    auto writer = shell::StreamedFileWriter::create_new(incoming / name_);
    if (writer) file_.emplace(incoming / name_, std::move(*writer));
    return true;
  }

  bool part_data(std::string_view bytes) override {
    size_ += bytes.size();
    // A part past the file limit is refused once it has been read whole, and a part that
    // cannot be written once it has been read; neither needs its bytes kept until then.
    if (size_ > MAX_FILE_BYTES || (file_ && !file_->write(bytes))) file_.reset();
    return true;
  }

  bool part_end() override {
    if (size_ > MAX_FILE_BYTES) return fail(413, FILE_TOO_LARGE_TEXT);
    if (!file_) return fail(500, WRITE_FAILED_TEXT);
    const fs::path target = inbox_ / name_;
    const bool moved = file_->move_to(target);
    file_.reset();
    if (!moved) return fail(500, WRITE_FAILED_TEXT);
    written_.push_back(target);
    return true;
  }

  // The closing delimiter was read.
  void finish() {
    if (written_.empty()) {
      fail(422, NO_FILES_TEXT);
    } else {
      shell::Json body = shell::Json::object();
      body["accepted"] = written_.size();
      reply_ = json_reply(200, body);
      kept_ = true;
    }
  }

  bool fail(int status, std::string_view message) {
    file_.reset();
    remove_files(written_);
    written_.clear();
    reply_ = error_reply(status, message);
    return false;
  }

  const std::optional<HttpReply>& reply() const { return reply_; }

 private:
  fs::path inbox_;
  std::vector<fs::path> written_;
  std::string extension_;
  fs::path name_;                     // the part's inbox name
  std::optional<IncomingFile> file_;  // the part being written, while it can be
  std::uint64_t size_ = 0;
  std::optional<HttpReply> reply_;
  bool kept_ = false;
};

// Reads and drops what is left of a body whose reply is already known, up to the limit.
bool drain_body(const BodyReader& read_body) {
  std::uint64_t total = 0;
  bool over_limit = false;
  const bool ended = read_body([&](const char*, std::size_t size) {
    total += size;
    over_limit = total > BODY_LIMIT_BYTES;
    return !over_limit;
  });
  return ended && !over_limit;
}

HttpReply with_drained_body(HttpReply reply, const BodyReader& read_body) {
  reply.close_connection = !drain_body(read_body);
  return reply;
}

}  // namespace

HttpReply error_reply(int status, std::string_view message) {
  shell::Json body = shell::Json::object();
  body["detail"] = std::string(message);
  return json_reply(status, body);
}

std::string dotted_lower_extension(std::string_view file_name) {
  std::string_view last;
  std::size_t start = 0;
  while (start <= file_name.size()) {
    const std::size_t end = std::min(file_name.find_first_of("/\\", start), file_name.size());
    const std::string_view component = file_name.substr(start, end - start);
    if (!component.empty() && component != ".") last = component;
    start = end + 1;
  }
  if (last.empty() || last == "..") return {};
  const std::size_t dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return "." + shell::lower_case(last.substr(dot + 1));
}

void remove_files(const std::vector<fs::path>& files) {
  for (const auto& file : files) {
    std::error_code ignored;
    fs::remove(file, ignored);
  }
}

bool token_matches(PhoneUploadState& state, std::string_view token) {
  auto session = state.lock();
  if (!session) return false;
  return session->token.has_value() && *session->token == token;
}

HttpReply receive_phone_upload(PhoneUploadState& state, std::string_view token, std::string_view content_type,
                               const BodyReader& read_body) {
  const auto boundary = multipart_form_boundary(content_type);
  if (!boundary) {
    return with_drained_body({400, "text/plain; charset=utf-8", std::string(INVALID_BOUNDARY_TEXT), false}, read_body);
  }
  if (!token_matches(state, token)) return with_drained_body({404, "", "", false}, read_body);

  fs::path inbox;
  {
    auto session = state.lock();
    if (!session) return with_drained_body(error_reply(500, INTERNAL_ERROR_TEXT), read_body);
    inbox = session->inbox_dir;
  }

  UploadReceiver receiver(std::move(inbox));
  MultipartReader reader(*boundary);
  std::uint64_t total = 0;
  bool over_limit = false;
  const auto read_failure = [&] {
    // Where the body gave out decides the text: inside a part's data the file could not
    // be read; anywhere else the multipart framing could not.
    receiver.fail(422, reader.state() == MultipartReader::State::body ? UNREADABLE_FILE_TEXT : UNREADABLE_BODY_TEXT);
  };

  const bool ended = read_body([&](const char* data, std::size_t size) {
    const std::uint64_t room = total < BODY_LIMIT_BYTES ? BODY_LIMIT_BYTES - total : 0;
    total += size;
    if (receiver.reply()) {
      over_limit = total > BODY_LIMIT_BYTES;
      return !over_limit;
    }
    const std::size_t within = static_cast<std::size_t>(std::min<std::uint64_t>(size, room));
    const auto state_after = reader.feed(std::string_view(data, within), receiver);
    if (!receiver.reply()) {
      if (state_after == MultipartReader::State::done) {
        receiver.finish();
      } else if (state_after == MultipartReader::State::malformed) {
        receiver.fail(422, UNREADABLE_BODY_TEXT);
      } else if (within < size) {
        read_failure();
      }
    }
    over_limit = total > BODY_LIMIT_BYTES;
    return !over_limit;
  });
  if (!receiver.reply()) read_failure();  // the body ended before its closing delimiter

  HttpReply reply = *receiver.reply();
  reply.close_connection = !ended || over_limit;
  return reply;
}

}  // namespace quillmark
