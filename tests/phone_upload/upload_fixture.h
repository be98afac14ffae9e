#pragma once
// A throw-away inbox with its upload session state, a live upload server on 127.0.0.1,
// and the means to talk to it: the HTTP client of the server's library, multipart bodies
// built by hand, and a raw socket for requests that a well-behaved client never sends.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "phone_upload/phone_upload.h"
#include "phone_upload/upload_limits.h"
#include "shell/ipc.h"

namespace quillmark::testing {

inline const std::string TEST_TOKEN(64, 'a');
inline constexpr const char* BOUNDARY = "----qmBoundary7MA4YWxk";

std::filesystem::path make_temp_dir(const std::string& stem);

// Waits until the server task has stored its port; 0 when it never does.
std::uint16_t wait_for_port(PhoneUploadState& state);

shell::IpcRequest call(const std::string& command, shell::Json arguments = shell::Json::object());

struct FilePart {
  std::string filename;  // empty: a part without a filename parameter
  std::string data;
  std::string field = "files";
};

std::string multipart_body(const std::vector<FilePart>& parts, const std::string& boundary = BOUNDARY);
std::string multipart_type(const std::string& boundary = BOUNDARY);

// The regular files directly in `folder`, by name.
std::vector<std::string> file_names(const std::filesystem::path& folder);

void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);

// A plain TCP connection to 127.0.0.1:`port` from the loopback address `from` (the
// loopback answers all of 127.0.0.0/8, so each address stands for another machine);
// -1 when it cannot be made.
int connect_local(std::uint16_t port, const std::string& from = "127.0.0.1");

struct RawReply {
  int status = 0;
  std::string head;  // status line and headers
  std::string body;
};

// Sends `request` as it stands to 127.0.0.1:`port`, then half-closes and reads the reply
// until the server closes or the reply's Content-Length is complete.
RawReply raw_exchange(std::uint16_t port, const std::string& request, const std::string& from = "127.0.0.1");

class UploadServerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The connection limits of the server under test: the application's unless a test says.
  virtual UploadServerLimits limits() const { return {}; }

  std::unique_ptr<httplib::Client> client() const;
  std::string path(const std::string& token = TEST_TOKEN) const { return "/u/" + token; }
  httplib::Result post_parts(const std::vector<FilePart>& parts, const std::string& token = TEST_TOKEN) const;
  std::vector<std::string> inbox_files() const { return file_names(inbox); }

  std::filesystem::path root;
  std::filesystem::path inbox;
  std::shared_ptr<PhoneUploadState> state;
  std::uint16_t port = 0;
};

}  // namespace quillmark::testing
