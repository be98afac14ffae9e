#pragma once
// Sockets and network facts that the LAN upload server needs, as thin free functions.
// One implementation per platform under platform/<os>/.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/result.h"

namespace shell::net {

// A socket descriptor wide enough for every platform's kind.
using SocketHandle = std::intptr_t;
inline constexpr SocketHandle invalid_socket = -1;

struct Endpoint {
  std::string ip;  // dotted decimal for IPv4
  std::uint16_t port = 0;
};

// A listening TCP socket on an IPv4 address ("0.0.0.0" for all); port 0 lets the system
// choose. The failing system call's "<message> (os error N)" otherwise.
Result<SocketHandle> listen_tcp_ipv4(const std::string& host, std::uint16_t port, int backlog);

Result<Endpoint> local_endpoint(SocketHandle socket);
Result<Endpoint> peer_endpoint(SocketHandle socket);

enum class AcceptFailure {
  none,
  interrupted,  // try again at once
  connection,   // that one connection went wrong (refused, aborted, reset)
  other,        // the listener or the process is in trouble (descriptors, memory, ...)
};

struct Accepted {
  SocketHandle socket = invalid_socket;
  AcceptFailure failure = AcceptFailure::none;
  std::string error;
};

// Blocks until a connection arrives or accepting fails.
Accepted accept_connection(SocketHandle listener);

// Waits at most `timeout`; false on timeout or error.
bool wait_readable(SocketHandle socket, std::chrono::microseconds timeout);
bool wait_writable(SocketHandle socket, std::chrono::microseconds timeout);

// Waits at most `timeout` until at least one of `sockets` has something to read, its end
// of stream or an error; `readable` then holds one flag per socket. False on timeout or
// error.
bool wait_any_readable(const std::vector<SocketHandle>& sockets, std::vector<bool>& readable,
                       std::chrono::microseconds timeout);

// One receive or send after waiting at most `timeout`: the count moved, 0 at the end of
// the stream (receive), -1 on timeout or error. Sending never raises a broken-pipe signal.
std::ptrdiff_t receive_some(SocketHandle socket, char* buffer, std::size_t size, std::chrono::microseconds timeout);
std::ptrdiff_t send_some(SocketHandle socket, const char* data, std::size_t size, std::chrono::microseconds timeout);

// Ends the sending side only: the peer reads the end of the stream after what was sent,
// while this side can still read (and drop) what the peer keeps sending.
void shutdown_send(SocketHandle socket);

void close_socket(SocketHandle socket);

// The local IPv4 address that the system would use for traffic to `remote_ip`:`port`,
// found by connecting a UDP socket, which sends nothing. Nothing when it cannot tell.
std::optional<std::string> route_local_ipv4(const std::string& remote_ip, std::uint16_t port);

struct InterfaceAddress {
  std::string interface_name;
  bool ipv4 = false;
  std::string ip;  // dotted decimal for IPv4, the usual text form for IPv6
};

// Every address of every network interface, in the order the system gives them.
Result<std::vector<InterfaceAddress>> interface_addresses();

}  // namespace shell::net
