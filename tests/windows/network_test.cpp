// The local addresses from the prefix's adapters, the secure random session tokens, and
// the upload server on Winsock, reached only on 127.0.0.1.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "phone_upload/lan_addresses.h"
#include "phone_upload/random_ids.h"
#include "phone_upload/upload_server.h"
#include "shell/ipc.h"
#include "shell/net.h"
#include "windows_test_support.h"

namespace quillmark {
namespace {

std::set<std::string> host_ipv4() {
  std::set<std::string> addresses;
  std::istringstream listed(windows_tests::from_script("QUILLMARK_HOST_IPV4"));
  for (std::string address; listed >> address;) addresses.insert(address);
  return addresses;
}

TEST(LocalAddresses, TheAdapterListIsTheMachinesAndTheSelectionFollowsItsRules) {
  const auto listed = shell::net::interface_addresses();
  ASSERT_TRUE(listed) << listed.error();
  std::set<std::string> ipv4;
  for (const auto& address : *listed) {
    if (address.ipv4) ipv4.insert(address.ip);
  }
  EXPECT_TRUE(ipv4.count("127.0.0.1")) << "the loopback adapter is listed too";
  // Wine's adapters are the host's interfaces; the script read those with ip(8).
  if (const auto host = host_ipv4(); !host.empty()) EXPECT_EQ(ipv4, host);

  const auto preferred = shell::net::route_local_ipv4(ROUTE_PROBE_ADDRESS, ROUTE_PROBE_PORT);
  if (preferred) EXPECT_TRUE(ipv4.count(*preferred)) << *preferred << " is the address of no adapter";

  const auto selected = lan_addresses();
  EXPECT_EQ(selected, select_lan_addresses(preferred, listed));
  std::set<std::string> seen;
  for (const auto& address : selected) {
    EXPECT_TRUE(ipv4.count(address)) << address;
    EXPECT_FALSE(address.starts_with("127.")) << address;
    EXPECT_TRUE(seen.insert(address).second) << address << " twice";
    if (!preferred || address != *preferred) EXPECT_FALSE(address.starts_with("169.254.")) << address;
  }
  if (preferred && !preferred->starts_with("127.")) {
    ASSERT_FALSE(selected.empty());
    EXPECT_EQ(selected.front(), *preferred);
  }
  for (const auto& address : ipv4) {
    const bool eligible = !address.starts_with("127.") && !address.starts_with("169.254.");
    EXPECT_EQ(std::count(selected.begin(), selected.end(), address), eligible ? 1 : 0) << address;
  }
}

TEST(SessionTokens, AreTwoFreshVersion4Uuids) {
  const std::regex shape("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}");
  const auto first = new_session_token();
  const auto second = new_session_token();
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();
  EXPECT_TRUE(std::regex_match(*first, shape)) << *first;
  EXPECT_TRUE(std::regex_match(*second, shape)) << *second;
  EXPECT_NE(*first, *second);
}

// The inbox's regular files: parts are streamed into a staging folder inside it first.
std::vector<std::filesystem::path> files_in(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  return files;
}

// What is left in the staging folder (nothing, after every request has ended).
std::size_t staged_in(const std::filesystem::path& inbox) {
  const auto staging = inbox / ".incoming";
  if (!std::filesystem::exists(staging)) return 0;
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(staging), {}));
}

TEST(UploadServer, TakesOneMultipartUploadAndRefusesAWrongToken) {
  windows_tests::ScratchFolder inbox;
  auto state = std::make_shared<PhoneUploadState>(inbox.path());
  // As the setup step does: the server lives as long as the process.
  std::thread(phone_upload_server, state).detach();

  std::optional<std::uint16_t> port;
  for (int tries = 0; tries < 200 && !port; ++tries) {
    if (auto session = state->lock()) port = session->port;
    if (!port) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(port) << "the server never bound";
  const auto token = new_session_token();
  ASSERT_TRUE(token);
  if (auto session = state->lock()) session->token = *token;

  httplib::Client client("127.0.0.1", *port);
  client.set_connection_timeout(10);
  client.set_read_timeout(30);
  const std::string photo = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(300 * 1024, '\x5A') + "\xFF\xD9";

  const auto page = client.Get("/u/" + *token);
  ASSERT_TRUE(page) << httplib::to_string(page.error());
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");

  const httplib::MultipartFormDataItems upload{{"files", photo, "IMG_0001.JPG", "image/jpeg"}};
  const auto accepted = client.Post("/u/" + *token, upload);
  ASSERT_TRUE(accepted) << httplib::to_string(accepted.error());
  EXPECT_EQ(accepted->status, 200) << accepted->body;
  EXPECT_EQ(accepted->body, R"({"accepted":1})");

  const auto stored = files_in(inbox.path());
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_TRUE(std::regex_match(stored[0].filename().string(), std::regex("[0-9a-f]{32}\\.jpg")))
      << stored[0].filename().string();
  std::ifstream in(stored[0], std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), photo);

  std::string wrong = *token;
  wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
  const auto refused = client.Post("/u/" + wrong, upload);
  ASSERT_TRUE(refused) << httplib::to_string(refused.error());
  EXPECT_EQ(refused->status, 404);
  EXPECT_EQ(refused->body, "");
  EXPECT_EQ(files_in(inbox.path()).size(), 1u);
  EXPECT_EQ(staged_in(inbox.path()), 0u);
}

// An address that holds its whole share of the server is refused, and the refusal
// reaches a client that sends its whole upload before it reads: the server drains what
// the client sends after the reply instead of resetting the connection.
TEST(UploadServer, AnUploadBeyondItsAddressShareIsAnsweredBusyWhole) {
  windows_tests::ScratchFolder inbox;
  auto state = std::make_shared<PhoneUploadState>(inbox.path());
  std::thread(phone_upload_server, state).detach();
  std::optional<std::uint16_t> port;
  for (int tries = 0; tries < 200 && !port; ++tries) {
    if (auto session = state->lock()) port = session->port;
    if (!port) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(port) << "the server never bound";
  const auto token = new_session_token();
  ASSERT_TRUE(token);
  if (auto session = state->lock()) session->token = *token;

  std::vector<SOCKET> idle;
  for (std::size_t n = 0; n < UploadServerLimits{}.max_connections_per_address; ++n) {
    const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(socket, INVALID_SOCKET);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(*port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    idle.push_back(socket);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // all of them accepted

  httplib::Client client("127.0.0.1", *port);
  client.set_connection_timeout(10);
  client.set_read_timeout(30);
  client.set_write_timeout(30);
  const std::string photo(5 << 20, '\x5A');
  const httplib::MultipartFormDataItems upload{{"files", photo, "a.jpg", "image/jpeg"},
                                               {"files", photo, "b.jpg", "image/jpeg"},
                                               {"files", photo, "c.jpg", "image/jpeg"}};
  const auto refused = client.Post("/u/" + *token, upload);
  for (const SOCKET socket : idle) ::closesocket(socket);
  ASSERT_TRUE(refused) << httplib::to_string(refused.error());
  EXPECT_EQ(refused->status, 503);
  EXPECT_EQ(refused->get_header_value("Retry-After"), "1");
  const auto body = shell::Json::parse(refused->body, nullptr, false);
  ASSERT_TRUE(body.is_object()) << refused->body;
  EXPECT_EQ(body.value("detail", ""), "伺服器忙碌，請稍後再試一次。");
  EXPECT_TRUE(files_in(inbox.path()).empty());
}

}  // namespace
}  // namespace quillmark
