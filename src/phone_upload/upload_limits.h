#pragma once
// Every limit, cap, deadline and buffer size of the upload server, in one place.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quillmark {

// What one upload request may carry.
inline constexpr std::uint64_t BODY_LIMIT_BYTES = 400ull * 1024 * 1024;
inline constexpr std::size_t MAX_FILES_PER_REQUEST = 20;
inline constexpr std::uint64_t MAX_FILE_BYTES = 20ull * 1024 * 1024;
inline constexpr std::array<std::string_view, 5> ALLOWED_EXTENSIONS{".jpg", ".jpeg", ".png", ".bmp", ".webp"};

// The multipart framing of one part: its header block, its header lines, and the blanks
// allowed after a delimiter.
inline constexpr std::size_t MULTIPART_MAX_HEADER_BYTES = 8192;
inline constexpr std::size_t MULTIPART_MAX_HEADERS = 32;
inline constexpr std::size_t MULTIPART_MAX_PADDING = 256;

// Socket reads and file writes move blocks of this size: large enough that a 20 MiB photo
// costs a few dozen system calls, small enough that a few dozen connections at once stay
// within a few MiB. It also bounds what one connection holds of a request head.
inline constexpr std::size_t READ_BLOCK_BYTES = 256 * 1024;

inline constexpr int LISTEN_BACKLOG = 1024;

// A reply that ends a connection is followed by the end of the stream, and then the
// socket stays open while what its client still sends is read and dropped, until the
// client ends its own stream or one of these two limits is reached. A socket closed with
// its client's bytes still arriving answers them with a reset, and a reset destroys the
// reply on its way: a phone whose upload was refused while its photos were still being
// sent would show a network failure instead of the reason. Twenty-one MiB is the largest
// photo taken (MAX_FILE_BYTES) with its framing, or twenty phone photos of the usual
// megabyte; a phone on a good network sends that in about two seconds. A client that
// sends more, or more slowly, is closed on all the same: the limits bound what a refused
// client costs the server.
inline constexpr std::uint64_t DRAIN_MAX_BYTES = 21ull * 1024 * 1024;
inline constexpr std::chrono::milliseconds DRAIN_TIME{2'000};

// Connections turned away at the caps have no thread of their own: one thread drains
// them all, with one read buffer of DRAIN_BLOCK_BYTES. It holds as many as a quarter of
// the server's connections, and from one address no more than the address may hold of
// the server, so a neighbour that floods the server with connections cannot keep the
// phones' refusals from their replies; beyond these a turned-away socket is closed at
// once. With the server's own cap, connections take at most 320 descriptors.
inline constexpr std::size_t DRAIN_MAX_SOCKETS = 64;
inline constexpr std::size_t DRAIN_MAX_SOCKETS_PER_ADDRESS = 16;
inline constexpr std::size_t DRAIN_BLOCK_BYTES = 64 * 1024;

// How the server treats its connections. A pharmacy has a few phones, each of whose
// browsers opens up to six connections to one server; a neighbour on the network that
// opens connections and sends nothing, or trickles bytes, must not take the server from
// them. The per-address cap is the fairness, the overall cap the machine's safety.
struct UploadServerLimits {
  // Connections served at once from one client address; one more from that address is
  // answered 503 at once, and drained (DRAIN_TIME). Six are what one browser opens at
  // most; sixteen leave room for a second browser on the same phone, or two phones behind
  // one router's address, and one address holding all of them leaves the rest to everyone
  // else.
  std::size_t max_connections_per_address = 16;
  // Connections served at once in all, each on a thread of its own with a read buffer of
  // READ_BLOCK_BYTES: at most 256 threads and 64 MiB of buffers, and descriptors far below
  // the usual limit of 1,024. That is sixteen addresses' whole shares, so a few machines
  // holding theirs still leave room for every phone; only a whole network of them fills
  // it. One more is answered 503 at once and drained.
  std::size_t max_connections = 256;
  // Request line and headers together; a longer head is answered 431.
  std::size_t max_head_bytes = 32 * 1024;
  // From the first byte of a request until its head is complete: a phone's head is
  // under a kilobyte or two, one round trip even on a poor network.
  std::chrono::milliseconds head_deadline{10'000};
  // How long a connection holds its slot before its first or next request begins. A
  // browser opens a new connection when it finds its old one closed, so a short wait
  // costs a phone nothing, and the slots of connections that send nothing come free
  // this often. A new connection that sent nothing is answered 408; a kept-alive one
  // is closed without a word, as clients expect of an idle connection.
  std::chrono::milliseconds idle_timeout{5'000};
  // A body must arrive by a deadline that starts this far after its head and moves on
  // with every byte at the slowest rate still taken for a phone on a poor network.
  std::chrono::milliseconds body_grace{15'000};
  std::uint64_t body_min_bytes_per_second = 16 * 1024;
  // One send of a reply.
  std::chrono::milliseconds send_timeout{10'000};
  // Requests one connection may carry before it is closed.
  std::size_t max_requests_per_connection = 100;
};

}  // namespace quillmark
