/*
 * Wraps POSIX sockets on Linux. A SocketHandle is a file descriptor cast to the handle type, each
 * descriptor is created close-on-exec, and failures become errno text. Waits use poll with
 * microsecond timeouts rounded up to whole milliseconds. receive_some and send_some wait first,
 * then make one call, and return -1 on timeout.
 */
#include "shell/net.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "../socket_address.h"
#include "shell/sys_error.h"

namespace shell::net {

namespace {

int fd_of(SocketHandle socket) { return static_cast<int>(socket); }

using address::ip_text;

Result<Endpoint> endpoint_of(const sockaddr_storage& storage) {
  auto endpoint = address::endpoint_of(storage);
  if (!endpoint) return fail(os_error_text(EAFNOSUPPORT));
  return *endpoint;
}

Result<sockaddr_in> ipv4_address(const std::string& ip, std::uint16_t port) {
  auto address = address::ipv4_address(ip, port);
  if (!address) return fail(os_error_text(EINVAL));
  return *address;
}

int timeout_ms(std::chrono::microseconds timeout) {
  // Rounding up keeps a short wait from becoming a zero-millisecond poll that returns at once:
  // 1500 µs gives 2 ms and 1 µs gives 1 ms, while negative timeouts become 0.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
  return ms < 0 ? 0 : static_cast<int>(ms);
}

bool wait_for(SocketHandle socket, short events, std::chrono::microseconds timeout) {
  pollfd entry{fd_of(socket), events, 0};
  for (;;) {
    const int ready = ::poll(&entry, 1, timeout_ms(timeout));
    if (ready > 0) return true;
    // An interrupted poll is retried; a timeout and any other error both report not ready.
    if (ready == 0 || errno != EINTR) return false;
  }
}

}  // namespace

Result<SocketHandle> listen_tcp_ipv4(const std::string& host, std::uint16_t port, int backlog) {
  auto address = ipv4_address(host, port);
  if (!address) return address.failure();
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(last_os_error_text());
  // SO_REUSEADDR lets the port be bound again while old connections on it sit in TIME_WAIT; a
  // failure to set it is ignored.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(sockaddr_in)) != 0 ||
      ::listen(fd, backlog) != 0) {
    // errno is saved before close, which can overwrite it.
    const int error = errno;
    ::close(fd);
    return fail(os_error_text(error));
  }
  return static_cast<SocketHandle>(fd);
}

Result<Endpoint> local_endpoint(SocketHandle socket) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (::getsockname(fd_of(socket), reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
    return fail(last_os_error_text());
  }
  return endpoint_of(storage);
}

Result<Endpoint> peer_endpoint(SocketHandle socket) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (::getpeername(fd_of(socket), reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
    return fail(last_os_error_text());
  }
  return endpoint_of(storage);
}

Accepted accept_connection(SocketHandle listener) {
  const int fd = ::accept4(fd_of(listener), nullptr, nullptr, SOCK_CLOEXEC);
  if (fd >= 0) return {static_cast<SocketHandle>(fd), AcceptFailure::none, {}};
  const int error = errno;
  AcceptFailure failure = AcceptFailure::other;
  // EINTR and EAGAIN (a non-blocking listener with nothing pending) map to interrupted, and
  // refused, aborted or reset connections map to connection; every other errno is other, and all
  // carry the errno text.
  switch (error) {
    case EINTR:
    case EAGAIN:
      failure = AcceptFailure::interrupted;
      break;
    case ECONNREFUSED:
    case ECONNABORTED:
    case ECONNRESET:
      failure = AcceptFailure::connection;
      break;
    default:
      break;
  }
  return {invalid_socket, failure, os_error_text(error)};
}

bool wait_readable(SocketHandle socket, std::chrono::microseconds timeout) { return wait_for(socket, POLLIN, timeout); }

bool wait_writable(SocketHandle socket, std::chrono::microseconds timeout) {
  return wait_for(socket, POLLOUT, timeout);
}

bool wait_any_readable(const std::vector<SocketHandle>& sockets, std::vector<bool>& readable,
                       std::chrono::microseconds timeout) {
  std::vector<pollfd> entries;
  entries.reserve(sockets.size());
  for (const SocketHandle socket : sockets) entries.push_back({fd_of(socket), POLLIN, 0});
  int ready = 0;
  do {
    ready = ::poll(entries.data(), entries.size(), timeout_ms(timeout));
  } while (ready < 0 && errno == EINTR);
  readable.assign(sockets.size(), false);
  // Any returned event counts, including an error or hang-up, so a failed socket shows as readable
  // and its next receive reports the cause.
  for (std::size_t n = 0; n < entries.size(); ++n) readable[n] = entries[n].revents != 0;
  return ready > 0;
}

std::ptrdiff_t receive_some(SocketHandle socket, char* buffer, std::size_t size, std::chrono::microseconds timeout) {
  // -1 means the wait timed out or failed; after readiness, 0 from recv means the peer closed its
  // side.
  if (!wait_readable(socket, timeout)) return -1;
  for (;;) {
    const ssize_t got = ::recv(fd_of(socket), buffer, size, 0);
    if (got >= 0 || errno != EINTR) return got;
  }
}

std::ptrdiff_t send_some(SocketHandle socket, const char* data, std::size_t size, std::chrono::microseconds timeout) {
  if (!wait_writable(socket, timeout)) return -1;
  for (;;) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE, which
    // ends the process by default.
    const ssize_t sent = ::send(fd_of(socket), data, size, MSG_NOSIGNAL);
    if (sent >= 0 || errno != EINTR) return sent;
  }
}

void shutdown_send(SocketHandle socket) {
  // SHUT_WR ends only the sending direction, so the peer sees end of stream while this side can
  // still read.
  if (socket != invalid_socket) ::shutdown(fd_of(socket), SHUT_WR);
}

void close_socket(SocketHandle socket) {
  if (socket != invalid_socket) ::close(fd_of(socket));
}

std::optional<std::string> route_local_ipv4(const std::string& remote_ip, std::uint16_t port) {
  auto remote = ipv4_address(remote_ip, port);
  if (!remote) return std::nullopt;
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> local;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  // Connecting a datagram socket only picks the route and the source address.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0 &&
      ::connect(fd, reinterpret_cast<const sockaddr*>(&*remote), sizeof(sockaddr_in)) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) == 0 && storage.ss_family == AF_INET) {
    local = ip_text(reinterpret_cast<const sockaddr*>(&storage));
  }
  ::close(fd);
  // An empty text from ip_text means inet_ntop failed, so it counts as no route.
  if (local && local->empty()) return std::nullopt;
  return local;
}

Result<std::vector<InterfaceAddress>> interface_addresses() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return fail(last_os_error_text());
  std::vector<InterfaceAddress> addresses;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // Entries with a null ifa_addr are skipped, along with every family other than IPv4 and IPv6.
    if (entry->ifa_addr == nullptr) continue;
    const int family = entry->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    // The middle member is true for IPv4 entries; a null interface name becomes an empty string.
    addresses.push_back({entry->ifa_name ? entry->ifa_name : "", family == AF_INET, ip_text(entry->ifa_addr)});
  }
  ::freeifaddrs(list);
  return addresses;
}

}  // namespace shell::net
