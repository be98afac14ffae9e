// What needs a process of its own: another network namespace, a descriptor limit. Each
// case runs in a child process (a death test) and reports what it saw on its error stream.
#include <gmock/gmock.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "log_capture.h"
#include "phone_upload/lan_addresses.h"
#include "phone_upload/upload_server.h"
#include "upload_fixture.h"

namespace quillmark::testing {
namespace {

bool can_make_network_namespaces() { return std::system("unshare -n true >/dev/null 2>&1") == 0; }

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const auto& item : items) text += "[" + item + "]";
  return text;
}

// In a fresh namespace with only loopback and a link-local address there is no LAN
// address; with a route out through an interface pair that shares one address, that
// address is listed once. Nothing is sent: the route probe only connects a UDP socket,
// and the namespace has no link to anywhere.
void lan_in_a_namespace_of_its_own() {
  if (::unshare(CLONE_NEWNET) != 0) std::exit(3);
  if (!run("ip link set lo up") || !run("ip addr add 169.254.10.20/16 dev lo")) std::exit(4);
  const auto inbox = make_temp_dir("qm-netns");
  PhoneUploadState state(inbox);
  {
    auto session = state.lock();
    session->port = 4321;
    session->token = "earlier";
  }
  write_file(inbox / "kept.jpg", "k");
  const auto none = run_phone_start_session(state, call("phone_start_session"));
  std::cerr << "none: " << none.error << " token " << *state.lock()->token << " files " << joined(file_names(inbox))
            << "\n";

  if (!run("ip link add qm0 type veth peer name qm1") || !run("ip addr add 198.51.100.7/24 dev qm0") ||
      !run("ip addr add 198.51.100.7/24 dev qm1") || !run("ip link set qm0 up") || !run("ip link set qm1 up") ||
      !run("ip route add default via 198.51.100.1 dev qm0 src 198.51.100.7")) {
    std::exit(5);
  }
  std::cerr << "addresses: " << joined(lan_addresses()) << "\n";
  const auto started = run_phone_start_session(state, call("phone_start_session"));
  const std::string token = *state.lock()->token;
  const bool as_expected = started.json == shell::Json({{"urls", {"http://198.51.100.7:4321/u/" + token}}});
  std::cerr << "urls: " << (as_expected ? "one, with the new token" : started.json.dump() + started.error) << " files "
            << joined(file_names(inbox)) << "\n";
  std::filesystem::remove_all(inbox);
  std::exit(0);
}

TEST(PhoneNetworkNamespaceTest, NoLanAddressKeepsTheSessionAndOneAddressIsListedOnce) {
  if (!can_make_network_namespaces()) GTEST_SKIP() << "cannot make network namespaces here";
  if (!run("ip -V")) GTEST_SKIP() << "iproute2 is not installed";
  EXPECT_EXIT(lan_in_a_namespace_of_its_own(), ::testing::ExitedWithCode(0),
              "none: No LAN address available token earlier files \\[kept.jpg\\]\n"
              "addresses: \\[198.51.100.7\\]\n"
              "urls: one, with the new token files \n");
}

// With no descriptor left, the server task cannot bind: it reports that once and ends,
// and sessions answer that the listener is unavailable.
void bind_without_descriptors() {
  LogCapture log;
  const auto inbox = make_temp_dir("qm-nofile");
  auto state = std::make_shared<PhoneUploadState>(inbox);
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  const int spare = ::dup(0);  // the lowest free descriptor: all below it are taken
  ::close(spare);
  rlimit tight = limit;
  tight.rlim_cur = static_cast<rlim_t>(spare);
  ::setrlimit(RLIMIT_NOFILE, &tight);
  phone_upload_server(state);  // returns: binding failed
  ::setrlimit(RLIMIT_NOFILE, &limit);
  for (const auto& line : log.lines()) std::cerr << "log: " << line << "\n";
  std::cerr << "start: " << run_phone_start_session(*state, call("phone_start_session")).error << "\n";
  std::filesystem::remove_all(inbox);
  std::exit(0);
}

TEST(PhoneServerTaskTest, AFailedBindIsReportedAndLeavesNoListener) {
  EXPECT_EXIT(bind_without_descriptors(), ::testing::ExitedWithCode(0),
              "^log: warning app_lib::phone_upload phone upload listener failed to bind: Too many open files \\(os "
              "error 24\\)\nstart: LAN upload listener unavailable\n$");
}

// An accept that fails (here for want of a descriptor) does not end serving: the
// connection that waits meanwhile is served once a descriptor is free again.
void accept_without_descriptors() {
  const auto inbox = make_temp_dir("qm-accept");
  auto state = std::make_shared<PhoneUploadState>(inbox);
  std::thread(phone_upload_server, state).detach();
  const std::uint16_t port = wait_for_port(*state);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the worker threads start

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
  const int waiting = ::socket(AF_INET, SOCK_STREAM, 0);
  timeval hang_guard{30, 0};
  ::setsockopt(waiting, SOL_SOCKET, SO_RCVTIMEO, &hang_guard, sizeof hang_guard);

  // From here no descriptor is free. The accept that is already waiting took its own
  // before, so the first connection still gets in; the server's next accept fails.
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  const int lowest_free = ::dup(0);
  ::close(lowest_free);
  rlimit tight = limit;
  tight.rlim_cur = static_cast<rlim_t>(lowest_free);
  ::setrlimit(RLIMIT_NOFILE, &tight);
  // It stays silent, so its worker keeps the descriptor it was given.
  const bool first = ::connect(silent, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  const bool second = ::connect(waiting, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  const std::string request = "GET /u/x HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  ::send(waiting, request.data(), request.size(), MSG_NOSIGNAL);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ::setrlimit(RLIMIT_NOFILE, &limit);

  char reply[64] = {};
  const ssize_t got = ::recv(waiting, reply, sizeof reply - 1, 0);
  std::cerr << "connected " << (first && second) << " reply "
            << std::string(reply, got > 0 ? static_cast<std::size_t>(got) : 0).substr(0, 12) << "\n";
  std::filesystem::remove_all(inbox);
  std::exit(0);
}

TEST(PhoneServerTaskTest, AFailedAcceptDoesNotEndServing) {
  EXPECT_EXIT(accept_without_descriptors(), ::testing::ExitedWithCode(0), "connected 1 reply HTTP/1.1 404\n");
}

}  // namespace
}  // namespace quillmark::testing
