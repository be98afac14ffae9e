// The upload server against clients that do not play fair, over real HTTP on 127.0.0.1:
// connections that trickle their request, open without sending, or flood their headers.
#include <gmock/gmock.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "phone_upload/upload_server.h"
#include "upload_fixture.h"

namespace quillmark::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool send_text(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

struct Received {
  std::string bytes;
  bool closed = false;  // the server ended the stream
};

// What arrives on `fd` until the server closes it or `patience` runs out.
Received receive_until_closed(int fd, std::chrono::milliseconds patience) {
  Received received;
  const auto give_up = Clock::now() + patience;
  char buffer[4096];
  while (Clock::now() < give_up) {
    pollfd entry{fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - Clock::now());
    if (::poll(&entry, 1, static_cast<int>(std::max<long>(left.count(), 1))) <= 0) continue;
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) {
      received.closed = true;
      break;
    }
    received.bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return received;
}

std::string status_line(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }

// Connections that send their request head one byte at a time, as long as they live.
class Tricklers {
 public:
  Tricklers(std::uint16_t port, int count, const std::string& head) : head_(head) {
    for (int n = 0; n < count; ++n) sockets_.push_back(connect_local(port));
    thread_ = std::thread([this] {
      for (std::size_t at = 0; !stop_ && at < head_.size(); ++at) {
        for (const int fd : sockets_) ::send(fd, head_.data() + at, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        std::this_thread::sleep_for(300ms);
      }
    });
  }
  ~Tricklers() {
    stop_ = true;
    thread_.join();
    for (const int fd : sockets_) ::close(fd);
  }
  const std::vector<int>& sockets() const { return sockets_; }

 private:
  std::string head_;
  std::vector<int> sockets_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class PhoneConnectionLimitsTest : public UploadServerTest {};

// The server as it runs in the application: slow clients are served beside the upload
// and turned away once their head is late.
TEST_F(PhoneConnectionLimitsTest, TricklingConnectionsNeitherHoldUpAnUploadNorStayForever) {
  const std::string head = "GET " + path() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(200, 's');
  const Tricklers slow(port, 16, head);
  std::this_thread::sleep_for(500ms);  // every trickler has begun its request

  auto http = client();
  http->set_read_timeout(8, 0);  // less than the head deadline: the upload must not wait for it
  const auto result = http->Post(path().c_str(), multipart_body({{"a.jpg", "photo"}}), multipart_type().c_str());
  ASSERT_TRUE(result) << httplib::to_string(result.error());
  EXPECT_EQ(result->status, 200);
  EXPECT_THAT(inbox_files(), ::testing::SizeIs(1));

  for (const int fd : slow.sockets()) {
    const auto received = receive_until_closed(fd, 20s);
    EXPECT_TRUE(received.closed);
    EXPECT_EQ(status_line(received.bytes), "HTTP/1.1 408 Request Timeout");
  }
}

TEST_F(PhoneConnectionLimitsTest, ConnectionsBeyondTheCapAreTurnedAwayAtOnce) {
  const std::size_t cap = UploadServerLimits{}.max_connections;
  std::vector<int> silent;
  for (std::size_t n = 0; n < cap; ++n) silent.push_back(connect_local(port));
  std::this_thread::sleep_for(200ms);  // all of them accepted

  const int one_more = connect_local(port);
  const auto refused = receive_until_closed(one_more, 3s);
  ::close(one_more);
  EXPECT_TRUE(refused.closed);
  EXPECT_EQ(status_line(refused.bytes), "HTTP/1.1 503 Service Unavailable");

  for (const int fd : silent) ::close(fd);
  // Once they are gone, uploads are served again.
  int status = 0;
  for (int attempt = 0; attempt < 50 && status != 200; ++attempt) {
    std::this_thread::sleep_for(50ms);
    const auto result = post_parts({{"a.jpg", "photo"}});
    status = result ? result->status : 0;
  }
  EXPECT_EQ(status, 200);
}

TEST_F(PhoneConnectionLimitsTest, AHeaderFloodIsRefusedWithoutReadingIt) {
  const int fd = connect_local(port);
  ASSERT_GE(fd, 0);
  std::atomic<std::size_t> flooded{0};
  std::thread flood([&] {
    std::string lines = "GET " + path() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (int n = 0; n < 4096; ++n) lines += "X-Flood-" + std::to_string(n) + ": " + std::string(1000, 'f') + "\r\n";
    // Up to 64 MiB of header lines, until the server stops taking them.
    while (flooded < (64u << 20) && send_text(fd, lines)) flooded += lines.size();
  });
  const auto received = receive_until_closed(fd, 20s);
  flood.join();
  ::close(fd);
  EXPECT_EQ(status_line(received.bytes), "HTTP/1.1 431 Request Header Fields Too Large");
  EXPECT_TRUE(received.closed);
  EXPECT_LT(flooded, 64u << 20);
}

// A server with short deadlines, for the body's.
class PhoneBodyDeadlineTest : public UploadServerTest {
 protected:
  void SetUp() override {
    root = make_temp_dir("qm-deadline");
    ASSERT_FALSE(root.empty());
    inbox = root / "inbox";
    std::filesystem::create_directories(inbox);
    state = std::make_shared<PhoneUploadState>(inbox);
    UploadServerLimits limits;
    limits.body_grace = 1s;
    limits.body_min_bytes_per_second = 1000;
    std::thread(phone_upload_server_with_limits, state, limits).detach();
    port = wait_for_port(*state);
    ASSERT_NE(port, 0);
    state->lock()->token = TEST_TOKEN;
  }
};

TEST_F(PhoneBodyDeadlineTest, ABodySlowerThanTheSlowestRateIsCutAndKeepsNothing) {
  const std::string body = multipart_body({{"a.jpg", "first photo"}, {"b.jpg", std::string(20000, 'b')}});
  const int fd = connect_local(port);
  ASSERT_GE(fd, 0);
  // The head, the first part whole and a little of the second at once; the rest trickles.
  const std::size_t at_once = body.find("bbbb") + 100;
  ASSERT_TRUE(send_text(fd, "POST " + path() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + multipart_type() +
                                "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                                body.substr(0, at_once)));
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    for (std::size_t at = at_once; !stop && at < body.size(); ++at) {
      ::send(fd, body.data() + at, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      std::this_thread::sleep_for(50ms);
    }
  });
  const auto received = receive_until_closed(fd, 20s);
  stop = true;
  trickle.join();
  ::close(fd);
  EXPECT_EQ(status_line(received.bytes), "HTTP/1.1 422 Unprocessable Entity");
  EXPECT_NE(received.bytes.find("讀取檔案失敗"), std::string::npos);
  EXPECT_TRUE(received.closed);
  EXPECT_THAT(file_names(inbox), ::testing::IsEmpty());
}

TEST_F(PhoneBodyDeadlineTest, ASteadySenderWithinTheRateIsServedWhateverTheTotalTime) {
  const std::string body = multipart_body({{"a.jpg", std::string(3000, 'a')}});
  const auto result = client()->Post(
      path().c_str(), body.size(),
      [&body](size_t offset, size_t, httplib::DataSink& sink) {
        // 300 bytes every 100 ms: three times the slowest rate, for longer than the grace.
        std::this_thread::sleep_for(100ms);
        sink.write(body.data() + offset, std::min<size_t>(300, body.size() - offset));
        return true;
      },
      multipart_type().c_str());
  ASSERT_TRUE(result) << httplib::to_string(result.error());
  EXPECT_EQ(result->status, 200);
}

}  // namespace
}  // namespace quillmark::testing
