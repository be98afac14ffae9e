// The upload server against clients that do not play fair, over real HTTP on 127.0.0.1:
// connections that trickle their request, open without sending, or flood their headers.
// Each loopback address (127.0.0.x) stands for another machine on the network.
#include <gmock/gmock.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

#include "phone_upload/upload_server.h"
#include "shell/ipc.h"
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

constexpr std::string_view BUSY = "伺服器忙碌，請稍後再試一次。";
constexpr std::string_view TIMED_OUT = "連線逾時，請再試一次。";
constexpr std::string_view HEAD_TOO_LARGE = "請求標頭過大。";

// The `detail` of a reply whose body is JSON with one, as the phone page reads it; empty
// for any other reply.
std::string detail_of(const std::string& reply) {
  const std::size_t end = reply.find("\r\n\r\n");
  if (end == std::string::npos ||
      reply.substr(0, end).find("\r\nContent-Type: application/json\r\n") == std::string::npos) {
    return "";
  }
  const auto body = shell::Json::parse(reply.substr(end + 4), nullptr, false);
  if (!body.is_object() || !body.contains("detail") || !body["detail"].is_string()) return "";
  return body["detail"];
}

// What a client that sends its whole request and only then reads its reply gets, as a
// browser does with an upload: the bytes of the reply, and how either side ended.
struct Exchange {
  std::string reply;
  int send_error = 0;     // errno of a failed send; 0 when all of the request went out
  int receive_error = 0;  // errno of a failed receive (a reset); 0 when the stream ended
  bool closed = false;    // the server ended the stream
};

// A connection whose every send and receive is bounded, for a server that stops reading
// or answering; -1, with errno, when it cannot be made.
int connect_patient(std::uint16_t port, const std::string& from) {
  const int fd = connect_local(port, from);
  if (fd < 0) return fd;
  const timeval patience{20, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  return fd;
}

Exchange send_then_read(std::uint16_t port, const std::string& request, const std::string& from) {
  Exchange exchange;
  const int fd = connect_patient(port, from);
  if (fd < 0) {
    exchange.send_error = errno;
    return exchange;
  }
  for (std::string_view left = request; !left.empty();) {
    const ssize_t sent = ::send(fd, left.data(), left.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) {
      exchange.send_error = errno;
      break;
    }
    left.remove_prefix(static_cast<std::size_t>(sent));
  }
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) exchange.receive_error = errno;
    if (got <= 0) break;
    exchange.reply.append(buffer, static_cast<std::size_t>(got));
  }
  exchange.closed = exchange.receive_error == 0;
  ::close(fd);
  return exchange;
}

// True when `reply` is one whole HTTP reply: a head, and a body of its Content-Length.
bool is_whole_reply(const std::string& reply) {
  const std::size_t end = reply.find("\r\n\r\n");
  if (end == std::string::npos) return false;
  const std::string head = reply.substr(0, end + 2);
  const std::string marker = "\r\nContent-Length: ";
  const std::size_t at = head.find(marker);
  if (at == std::string::npos) return false;
  return std::stoul(head.substr(at + marker.size())) == reply.size() - end - 4;
}

// A client turned away while its request is on its way: it sends `first`, reads the reply
// that comes at once, sends `rest` and ends its stream. A server that closed the socket
// instead of reading on has answered with a reset by then, and sending the rest fails.
Exchange refused_midway(std::uint16_t port, const std::string& first, const std::string& rest,
                        const std::string& from) {
  Exchange exchange;
  const int fd = connect_patient(port, from);
  if (fd < 0) {
    exchange.send_error = errno;
    return exchange;
  }
  char buffer[4096];
  const auto receive = [&] {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0) exchange.receive_error = errno;
    if (got > 0) exchange.reply.append(buffer, static_cast<std::size_t>(got));
    return got > 0;
  };
  if (!send_text(fd, first)) exchange.send_error = errno;
  while (!is_whole_reply(exchange.reply) && receive()) {
  }
  // Room for a server that closed at once to answer what came with a reset.
  std::this_thread::sleep_for(20ms);
  if (exchange.send_error == 0 && !send_text(fd, rest)) exchange.send_error = errno;
  ::shutdown(fd, SHUT_WR);
  while (receive()) {
  }
  exchange.closed = exchange.receive_error == 0;
  ::close(fd);
  return exchange;
}

// Connections that send their request head one byte at a time, as long as they live.
class Tricklers {
 public:
  Tricklers(std::uint16_t port, int count, const std::string& head, const std::string& from) : head_(head) {
    for (int n = 0; n < count; ++n) sockets_.push_back(connect_local(port, from));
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
  const Tricklers slow(port, 16, head, "127.0.0.2");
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
    EXPECT_EQ(detail_of(received.bytes), TIMED_OUT);
  }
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
  EXPECT_EQ(detail_of(received.bytes), HEAD_TOO_LARGE);
  EXPECT_TRUE(received.closed);
  EXPECT_LT(flooded, 64u << 20);
}

// A head past one of the HTTP library's own line limits is refused like any other head
// that is too large, with a reason for the page, not the library's empty reply.
TEST_F(PhoneConnectionLimitsTest, LinesPastTheParsersLimitsAreRefusedWithAReason) {
  struct Case {
    std::string request;
    int status;
    std::string_view detail;
  };
  const std::string long_target = path() + "?" + std::string(9000, 'q');
  const std::vector<Case> cases{
      {"GET " + long_target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 414, "請求網址過長。"},
      {"GET " + path() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + std::string(9000, 'c') + "\r\n\r\n", 431,
       HEAD_TOO_LARGE},
      // Lines within the limits pass on to the route.
      {"GET " + path() + "?" + std::string(8000, 'q') + " HTTP/1.1\r\nCookie: " + std::string(8000, 'c') + "\r\n\r\n",
       200, ""},
  };
  for (const auto& c : cases) {
    const RawReply reply = raw_exchange(port, c.request);
    EXPECT_EQ(reply.status, c.status) << c.request.substr(0, 40);
    if (!c.detail.empty()) {
      EXPECT_EQ(detail_of(reply.head + "\r\n\r\n" + reply.body), c.detail);
    }
  }
}

// A neighbour on the network that opens connections and sends nothing holds its own
// share of the server and no more: phones from other addresses go on uploading, and the
// neighbour's connections are answered with reasons the page can show.
class PhoneNeighbourTest : public UploadServerTest {
 protected:
  UploadServerLimits limits() const override {
    UploadServerLimits quick;
    quick.idle_timeout = 3s;
    return quick;
  }
};

TEST_F(PhoneNeighbourTest, PhonesUploadWhileANeighbourHoldsItsWholeShare) {
  const std::string neighbour = "127.0.0.2";
  std::vector<int> idle;
  for (int n = 0; n < 64; ++n) idle.push_back(connect_local(port, neighbour));
  ASSERT_THAT(idle, ::testing::Each(::testing::Ge(0)));
  std::this_thread::sleep_for(300ms);  // all of them accepted or turned away

  const std::vector<std::string> phones{"127.0.0.3", "127.0.0.4", "127.0.0.5"};
  constexpr int PHOTOS_PER_PHONE = 20;
  const std::string body = multipart_body({{"slip.jpg", "\xff\xd8\xff\xe0 a small photo \xff\xd9"}});
  const std::string upload = "POST " + path() +
                             " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: " + multipart_type() +
                             "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  std::vector<std::vector<RawReply>> replies(phones.size());
  std::vector<std::thread> uploading;
  for (std::size_t phone = 0; phone < phones.size(); ++phone) {
    uploading.emplace_back([&, phone] {
      for (int photo = 0; photo < PHOTOS_PER_PHONE; ++photo)
        replies[phone].push_back(raw_exchange(port, upload, phones[phone]));
    });
  }
  for (auto& thread : uploading) thread.join();
  for (const auto& phone : replies) {
    for (const auto& reply : phone) {
      EXPECT_EQ(reply.status, 200);
      EXPECT_EQ(reply.body, R"({"accepted":1})");
    }
  }
  EXPECT_THAT(inbox_files(), ::testing::SizeIs(phones.size() * PHOTOS_PER_PHONE));

  // Beyond its share the neighbour was turned away at once; its share timed out idle.
  std::map<std::string, std::size_t> answers;
  for (const int fd : idle) {
    const auto received = receive_until_closed(fd, 10s);
    ::close(fd);
    EXPECT_TRUE(received.closed);
    ++answers[status_line(received.bytes) + " " + detail_of(received.bytes)];
  }
  const std::size_t share = limits().max_connections_per_address;
  EXPECT_THAT(answers, ::testing::UnorderedElementsAre(
                           ::testing::Pair("HTTP/1.1 503 Service Unavailable " + std::string(BUSY), 64 - share),
                           ::testing::Pair("HTTP/1.1 408 Request Timeout " + std::string(TIMED_OUT), share)));
}

// A server with small caps, so that a handful of silent connections fills them.
class PhoneConnectionCapsTest : public UploadServerTest {
 protected:
  UploadServerLimits limits() const override {
    UploadServerLimits small;
    small.max_connections = 5;
    small.max_connections_per_address = 2;
    return small;
  }

  // Silent connections from `addresses`, each one accepted.
  std::vector<int> hold(const std::vector<std::string>& addresses) const {
    std::vector<int> held;
    for (const auto& address : addresses) held.push_back(connect_local(port, address));
    std::this_thread::sleep_for(200ms);
    return held;
  }

  // What a new connection from `address` is answered before it sends anything.
  std::string answer_at_connect(const std::string& address) const {
    const int fd = connect_local(port, address);
    const auto received = receive_until_closed(fd, 1s);
    ::close(fd);
    return received.closed ? status_line(received.bytes) + " " + detail_of(received.bytes) : "";
  }

  int page_status(const std::string& address) const {
    return raw_exchange(port, "GET " + path() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", address).status;
  }
};

TEST_F(PhoneConnectionCapsTest, AnAddressBeyondItsShareIsTurnedAwayAndOthersAreServed) {
  const auto held = hold({"127.0.0.2", "127.0.0.2"});
  EXPECT_EQ(answer_at_connect("127.0.0.2"), "HTTP/1.1 503 Service Unavailable " + std::string(BUSY));
  EXPECT_EQ(page_status("127.0.0.3"), 200);
  EXPECT_EQ(page_status("127.0.0.2"), 503);

  // The share comes back as soon as its connections are gone.
  for (const int fd : held) ::close(fd);
  int status = 0;
  for (int attempt = 0; attempt < 50 && status != 200; ++attempt) {
    std::this_thread::sleep_for(20ms);
    status = page_status("127.0.0.2");
  }
  EXPECT_EQ(status, 200);
}

TEST_F(PhoneConnectionCapsTest, AFullServerTurnsEveryAddressAwayUntilSlotsComeFree) {
  auto held = hold({"127.0.0.2", "127.0.0.2", "127.0.0.3", "127.0.0.3", "127.0.0.4"});
  EXPECT_EQ(answer_at_connect("127.0.0.5"), "HTTP/1.1 503 Service Unavailable " + std::string(BUSY));
  EXPECT_EQ(page_status("127.0.0.4"), 503);

  // A slot given back when its client goes serves the next address.
  ::close(held.back());
  held.pop_back();
  int status = 0;
  for (int attempt = 0; attempt < 50 && status != 200; ++attempt) {
    std::this_thread::sleep_for(20ms);
    status = page_status("127.0.0.5");
  }
  EXPECT_EQ(status, 200);
  for (const int fd : held) ::close(fd);
}

// A server with short deadlines, for the body's.
class PhoneBodyDeadlineTest : public UploadServerTest {
 protected:
  UploadServerLimits limits() const override {
    UploadServerLimits slow;
    slow.body_grace = 1s;
    slow.body_min_bytes_per_second = 1000;
    return slow;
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

// A refusal reaches a client whose request is already on its way: the server reads and
// drops what the client still sends after the reply instead of closing on it, which
// would answer the rest of the request with a reset that destroys the reply.
class PhoneRefusalReplyTest : public UploadServerTest {
 protected:
  // An upload of three photos of a phone camera's size, with its head: more than the
  // socket buffers of both sides take, so the client is still sending when it is refused.
  std::string upload(const std::string& query = "", const std::string& extra_head = "") const {
    const std::string body = multipart_body({{"a.jpg", std::string(5 << 20, 'a')},
                                             {"b.jpg", std::string(5 << 20, 'b')},
                                             {"c.jpg", std::string(5 << 20, 'c')}});
    return "POST " + path() + query + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra_head +
           "Content-Type: " + multipart_type() + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
           body;
  }

  static void expect_whole_refusal(const Exchange& exchange, const std::string& status, std::string_view detail) {
    EXPECT_EQ(exchange.send_error, 0) << std::strerror(exchange.send_error);
    EXPECT_EQ(exchange.receive_error, 0) << std::strerror(exchange.receive_error);
    EXPECT_TRUE(exchange.closed);
    EXPECT_EQ(status_line(exchange.reply), status);
    EXPECT_TRUE(is_whole_reply(exchange.reply)) << exchange.reply;
    EXPECT_EQ(detail_of(exchange.reply), detail);
  }
};

TEST_F(PhoneRefusalReplyTest, UploadsFromAnAddressThatHoldsItsShareAreAnsweredBusy) {
  const std::string from = "127.0.0.2";
  std::vector<int> idle;
  for (std::size_t n = 0; n < limits().max_connections_per_address; ++n) idle.push_back(connect_local(port, from));
  ASSERT_THAT(idle, ::testing::Each(::testing::Ge(0)));
  std::this_thread::sleep_for(300ms);  // all of them accepted

  const std::string request = upload();
  std::vector<Exchange> exchanges(5);
  std::vector<std::thread> uploading;
  for (auto& exchange : exchanges) {
    uploading.emplace_back([&] { exchange = send_then_read(port, request, from); });
  }
  for (auto& thread : uploading) thread.join();
  for (const auto& exchange : exchanges) {
    expect_whole_refusal(exchange, "HTTP/1.1 503 Service Unavailable", BUSY);
    EXPECT_NE(exchange.reply.find("\r\nRetry-After: 1\r\n"), std::string::npos);
  }
  EXPECT_THAT(inbox_files(), ::testing::IsEmpty());
  for (const int fd : idle) ::close(fd);
}

// The refusals of a connection's own head, with the upload's body following it.
TEST_F(PhoneRefusalReplyTest, AHeadRefusedWhileItsBodyIsSentIsAnsweredWhole) {
  struct Case {
    std::string request;
    std::string status;
    std::string_view detail;
  };
  std::string many_lines;
  for (int n = 0; many_lines.size() <= limits().max_head_bytes; ++n) {
    many_lines += "X-Line-" + std::to_string(n) + ": " + std::string(1000, 'x') + "\r\n";
  }
  const std::vector<Case> cases{
      {upload("?" + std::string(9000, 'q')), "HTTP/1.1 414 URI Too Long", "請求網址過長。"},
      {upload("", "Cookie: " + std::string(9000, 'c') + "\r\n"), "HTTP/1.1 431 Request Header Fields Too Large",
       HEAD_TOO_LARGE},
      {upload("", many_lines), "HTTP/1.1 431 Request Header Fields Too Large", HEAD_TOO_LARGE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    expect_whole_refusal(send_then_read(port, c.request, "127.0.0.1"), c.status, c.detail);
  }
}

// Refused connections that their clients keep open are drained on one thread up to a cap:
// past it they are closed at once, so a flood of them costs the server no more descriptors.
TEST_F(PhoneRefusalReplyTest, AFloodOfRefusedConnectionsHoldsFewDescriptors) {
  const auto open_descriptors = [] {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
  };
  const std::string from = "127.0.0.3";
  const std::size_t share = limits().max_connections_per_address;
  constexpr std::size_t FLOOD = 200;
  const std::size_t before = open_descriptors();
  std::vector<int> clients;
  for (std::size_t n = 0; n < share + FLOOD; ++n) clients.push_back(connect_local(port, from));
  ASSERT_THAT(clients, ::testing::Each(::testing::Ge(0)));
  // Every refused client has its reply, so the server has handed its socket on.
  std::size_t refused = 0;
  for (int attempt = 0; attempt < 100 && refused < FLOOD; ++attempt) {
    std::this_thread::sleep_for(50ms);
    refused = 0;
    for (const int fd : clients) {
      pollfd entry{fd, POLLIN, 0};
      if (::poll(&entry, 1, 0) > 0) ++refused;
    }
  }
  EXPECT_EQ(refused, FLOOD);
  // The clients' own sockets, the server's share, and what the drain may hold of one address.
  EXPECT_LE(open_descriptors() - before, clients.size() + share + DRAIN_MAX_SOCKETS_PER_ADDRESS);
  for (const int fd : clients) ::close(fd);
}

// An address held at its share for as long as the tests below run, so that each of its
// new connections is turned away and handed to the drain.
class PhoneRefusedConnectionsTest : public PhoneRefusalReplyTest {
 protected:
  UploadServerLimits limits() const override {
    UploadServerLimits small;
    small.max_connections_per_address = 2;
    small.idle_timeout = 120s;
    return small;
  }

  void SetUp() override {
    PhoneRefusalReplyTest::SetUp();
    for (std::size_t n = 0; n < limits().max_connections_per_address; ++n) share_.push_back(connect_local(port, from));
    ASSERT_THAT(share_, ::testing::Each(::testing::Ge(0)));
    std::this_thread::sleep_for(300ms);  // all of them accepted
  }

  void TearDown() override {
    for (const int fd : share_) ::close(fd);
    PhoneRefusalReplyTest::TearDown();
  }

  const std::string from = "127.0.0.2";

 private:
  std::vector<int> share_;
};

// The drain holds a turned-away socket only until its client is done, and then takes the
// next: far more refusals than it holds at once, over the server's life, each reach a
// client that is still sending.
TEST_F(PhoneRefusedConnectionsTest, EveryRefusalOverTheServersLifeIsAnsweredWhole) {
  const std::string body = multipart_body({{"a.jpg", std::string(64 << 10, 'a')}});
  const std::string head = "POST " + path() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + multipart_type() +
                           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  const std::size_t half = body.size() / 2;
  constexpr int REFUSALS = 200;
  static_assert(REFUSALS > 3 * DRAIN_MAX_SOCKETS);
  for (int n = 0; n < REFUSALS; ++n) {
    SCOPED_TRACE("refusal " + std::to_string(n + 1));
    expect_whole_refusal(refused_midway(port, head + body.substr(0, half), body.substr(half), from),
                         "HTTP/1.1 503 Service Unavailable", BUSY);
    if (HasFailure()) break;
  }
  EXPECT_THAT(inbox_files(), ::testing::IsEmpty());
}

// A turned-away client that goes on sending for ever, slowly enough that it never
// reaches the drain's byte bound, is cut off by its time bound.
TEST_F(PhoneRefusedConnectionsTest, ARefusedClientThatNeverStopsSendingIsCutOff) {
  const int fd = connect_local(port, from);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(send_text(fd, "POST " + path() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + multipart_type() +
                                "\r\nContent-Length: 1000000000\r\n\r\n"));
  // The refusal comes at once, and the server ends its side of the stream.
  const auto received = receive_until_closed(fd, 20s);
  EXPECT_TRUE(received.closed);
  EXPECT_EQ(status_line(received.bytes), "HTTP/1.1 503 Service Unavailable");
  EXPECT_EQ(detail_of(received.bytes), BUSY);
  // Far past the drain's time bound, and well under what a client held for good would
  // show: the bound is seconds.
  const auto give_up = Clock::now() + 30s;
  bool cut_off = false;
  while (!cut_off && Clock::now() < give_up) {
    cut_off = ::send(fd, "xxxxxxxx", 8, MSG_NOSIGNAL) < 0;
    std::this_thread::sleep_for(20ms);
  }
  ::close(fd);
  EXPECT_TRUE(cut_off) << "the refused client was still being read after 30 s";
}

}  // namespace
}  // namespace quillmark::testing
