// Winsock behind the socket functions. Winsock is started once, on first use, and stays
// up for the life of the process, like the upload server that needs it.
#include "shell/net.h"

#include <algorithm>
#include <climits>
#include <memory>

#include "platform/windows/win32.h"

// clang-format off
#include <ws2tcpip.h>
#include <iphlpapi.h>
// clang-format on

#include "../socket_address.h"

namespace shell::net {

namespace {

using platform::last_winsock_error_text;
using platform::win32_error_text;

SOCKET socket_of(SocketHandle socket) { return static_cast<SOCKET>(socket); }
SocketHandle handle_of(SOCKET socket) { return static_cast<SocketHandle>(socket); }

// WSAStartup's own code when it failed, 0 once Winsock is up.
int winsock_started() {
  // A function-local static is initialized once even when threads race, so WSAStartup runs only on
  // the first call; a failed start is kept and never retried.
  static const int code = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  return code;
}

// Sockets are never inherited: a child process must not keep the listener alive.
Result<SOCKET> new_socket(int type, int protocol) {
  // WSAStartup returns its error code directly rather than through WSAGetLastError, so that code
  // is turned into text here.
  if (const int code = winsock_started(); code != 0) return fail(win32_error_text(static_cast<DWORD>(code)));
  const SOCKET socket =
      WSASocketW(AF_INET, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (socket == INVALID_SOCKET) return fail(last_winsock_error_text());
  return socket;
}

using address::ip_text;

// An empty answer from the shared conversion is reported as an unsupported address family.
Result<Endpoint> endpoint_of(const sockaddr_storage& storage) {
  auto endpoint = address::endpoint_of(storage);
  if (!endpoint) return fail(win32_error_text(WSAEAFNOSUPPORT));
  return *endpoint;
}

Result<sockaddr_in> ipv4_address(const std::string& ip, std::uint16_t port) {
  auto address = address::ipv4_address(ip, port);
  if (!address) return fail(win32_error_text(WSAEINVAL));
  return *address;
}

// Rounded up so a short wait is never cut to none: 1 µs gives 1 ms and 1500 µs gives 2 ms. A
// negative timeout gives 0, an immediate check, and anything past INT_MAX ms is capped.
int timeout_ms(std::chrono::microseconds timeout) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
  return static_cast<int>(std::clamp<long long>(ms, 0, INT_MAX));
}

// True only when WSAPoll counts the socket as ready before the timeout; a timeout or a poll error
// is false, while error or hang-up bits still count as ready.
bool wait_for(SocketHandle socket, short events, std::chrono::microseconds timeout) {
  WSAPOLLFD entry{socket_of(socket), events, 0};
  return ::WSAPoll(&entry, 1, timeout_ms(timeout)) > 0;
}

// Winsock lengths are int, so a larger buffer is handled in part and the caller sees the shorter
// count.
int chunk_of(std::size_t size) { return static_cast<int>(std::min<std::size_t>(size, INT_MAX)); }

using Endpointer = int(WSAAPI*)(SOCKET, sockaddr*, int*);

// ask is getsockname or getpeername; length starts at the full storage size so either an IPv4 or
// an IPv6 answer fits.
Result<Endpoint> ask_endpoint(SocketHandle socket, Endpointer ask) {
  sockaddr_storage storage{};
  int length = sizeof storage;
  if (ask(socket_of(socket), reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
    return fail(last_winsock_error_text());
  }
  return endpoint_of(storage);
}

}  // namespace

Result<SocketHandle> listen_tcp_ipv4(const std::string& host, std::uint16_t port, int backlog) {
  // The host is parsed before any socket exists, so a bad address leaves nothing to close.
  auto address = ipv4_address(host, port);
  if (!address) return address.failure();
  auto socket = new_socket(SOCK_STREAM, IPPROTO_TCP);
  if (!socket) return socket.failure();
  // SO_REUSEADDR would let another program bind the same port and take our connections;
  // exclusive use is what keeps a listener ours on Windows.
  const BOOL on = TRUE;
  ::setsockopt(*socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
  if (::bind(*socket, reinterpret_cast<const sockaddr*>(&*address), sizeof(sockaddr_in)) != 0 ||
      ::listen(*socket, backlog) != 0) {
    // The error text is taken before closesocket, which could replace the last Winsock error.
    auto text = last_winsock_error_text();
    ::closesocket(*socket);
    return fail(text);
  }
  return handle_of(*socket);
}

Result<Endpoint> local_endpoint(SocketHandle socket) { return ask_endpoint(socket, ::getsockname); }

Result<Endpoint> peer_endpoint(SocketHandle socket) { return ask_endpoint(socket, ::getpeername); }

Accepted accept_connection(SocketHandle listener) {
  const SOCKET socket = ::accept(socket_of(listener), nullptr, nullptr);
  if (socket != INVALID_SOCKET) {
    // Accepted sockets are made non-inheritable too, the same rule new_socket keeps for the
    // sockets it makes.
    SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
    return {handle_of(socket), AcceptFailure::none, {}};
  }
  const int error = WSAGetLastError();
  AcceptFailure failure = AcceptFailure::other;
  // Errors fall into three kinds: an interrupted or would-block accept, a failure of one incoming
  // connection, and anything else.
  switch (error) {
    case WSAEINTR:
    case WSAEWOULDBLOCK:
      failure = AcceptFailure::interrupted;
      break;
    case WSAECONNREFUSED:
    case WSAECONNABORTED:
    case WSAECONNRESET:
      failure = AcceptFailure::connection;
      break;
    default:
      break;
  }
  return {invalid_socket, failure, win32_error_text(static_cast<DWORD>(error))};
}

bool wait_readable(SocketHandle socket, std::chrono::microseconds timeout) {
  return wait_for(socket, POLLRDNORM, timeout);
}

bool wait_writable(SocketHandle socket, std::chrono::microseconds timeout) {
  return wait_for(socket, POLLWRNORM, timeout);
}

bool wait_any_readable(const std::vector<SocketHandle>& sockets, std::vector<bool>& readable,
                       std::chrono::microseconds timeout) {
  std::vector<WSAPOLLFD> entries;
  entries.reserve(sockets.size());
  for (const SocketHandle socket : sockets) entries.push_back({socket_of(socket), POLLRDNORM, 0});
  const int ready = ::WSAPoll(entries.data(), static_cast<ULONG>(entries.size()), timeout_ms(timeout));
  // readable is resized to match sockets and filled by position, so readable[n] answers for
  // sockets[n]; the result is false on a timeout or a poll error.
  readable.assign(sockets.size(), false);
  for (std::size_t n = 0; n < entries.size(); ++n) readable[n] = entries[n].revents != 0;
  return ready > 0;
}

// -1 stands for both a timeout and a receive error; 0 comes through as recv gives it when the peer
// has shut its sending side.
std::ptrdiff_t receive_some(SocketHandle socket, char* buffer, std::size_t size, std::chrono::microseconds timeout) {
  if (!wait_readable(socket, timeout)) return -1;
  const int got = ::recv(socket_of(socket), buffer, chunk_of(size), 0);
  return got == SOCKET_ERROR ? -1 : got;
}

// -1 for a timeout or a send error; otherwise the count sent, which may be less than size.
std::ptrdiff_t send_some(SocketHandle socket, const char* data, std::size_t size, std::chrono::microseconds timeout) {
  if (!wait_writable(socket, timeout)) return -1;
  const int sent = ::send(socket_of(socket), data, chunk_of(size), 0);
  return sent == SOCKET_ERROR ? -1 : sent;
}

// SD_SEND stops sending after queued data while receives still work; the invalid value is skipped
// here and in close_socket.
void shutdown_send(SocketHandle socket) {
  if (socket != invalid_socket) ::shutdown(socket_of(socket), SD_SEND);
}

void close_socket(SocketHandle socket) {
  if (socket != invalid_socket) ::closesocket(socket_of(socket));
}

std::optional<std::string> route_local_ipv4(const std::string& remote_ip, std::uint16_t port) {
  auto remote = ipv4_address(remote_ip, port);
  if (!remote) return std::nullopt;
  auto socket = new_socket(SOCK_DGRAM, IPPROTO_UDP);
  if (!socket) return std::nullopt;
  // Binding to any address with port 0 leaves the system free to fill in the source address once
  // connect chooses the route.
  std::optional<std::string> local;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  sockaddr_storage storage{};
  int length = sizeof storage;
  // Connecting a datagram socket only picks the route and the source address.
  if (::bind(*socket, reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0 &&
      ::connect(*socket, reinterpret_cast<const sockaddr*>(&*remote), sizeof(sockaddr_in)) == 0 &&
      ::getsockname(*socket, reinterpret_cast<sockaddr*>(&storage), &length) == 0 && storage.ss_family == AF_INET) {
    local = ip_text(reinterpret_cast<const sockaddr*>(&storage));
  }
  ::closesocket(*socket);
  // nullopt for any failed step, a non-IPv4 answer, or empty text from ip_text.
  if (local && local->empty()) return std::nullopt;
  return local;
}

Result<std::vector<InterfaceAddress>> interface_addresses() {
  constexpr ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  // The list can grow between the size query and the read; a few rounds settle it.
  ULONG size = 16 * 1024;
  std::unique_ptr<std::byte[]> buffer;
  ULONG status = ERROR_BUFFER_OVERFLOW;
  // When the buffer is short, GetAdaptersAddresses writes the size it needs into size for the next
  // round; an overflow after four rounds is a failure.
  for (int round = 0; round < 4 && status == ERROR_BUFFER_OVERFLOW; ++round) {
    buffer = std::make_unique<std::byte[]>(size);
    status =
        GetAdaptersAddresses(AF_UNSPEC, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.get()), &size);
  }
  std::vector<InterfaceAddress> addresses;
  // No adapters with addresses is an empty list, not a failure.
  if (status == ERROR_NO_DATA) return addresses;
  if (status != NO_ERROR) return fail(win32_error_text(status));
  // The adapters form a linked list whose pointers lie inside buffer, which stays alive until the
  // loop ends.
  for (auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.get()); adapter != nullptr;
       adapter = adapter->Next) {
    const std::string name = adapter->FriendlyName != nullptr ? platform::utf8_from_wide(adapter->FriendlyName) : "";
    for (const auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr; unicast = unicast->Next) {
      const sockaddr* address = unicast->Address.lpSockaddr;
      // Only IPv4 and IPv6 unicast addresses are kept, each with its adapter's name.
      if (address == nullptr || (address->sa_family != AF_INET && address->sa_family != AF_INET6)) continue;
      addresses.push_back({name, address->sa_family == AF_INET, ip_text(address)});
    }
  }
  return addresses;
}

}  // namespace shell::net
