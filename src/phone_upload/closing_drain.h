#pragma once
// Sockets whose last reply is sent and whose sending side is shut, kept open on one
// thread while what their clients still send is read and dropped, so that a client still
// sending its request reads the reply instead of a reset. For connections that have no
// thread of their own: those turned away at the connection caps.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "shell/net.h"

namespace quillmark {

class ClosingDrain {
 public:
  ClosingDrain() = default;
  ClosingDrain(const ClosingDrain&) = delete;
  ClosingDrain& operator=(const ClosingDrain&) = delete;
  ~ClosingDrain();

  // Takes `socket`, from a client at `address`, and closes it once the client has ended
  // its stream, sent DRAIN_MAX_BYTES or had DRAIN_TIME; at once when the drain holds as
  // many sockets as it may, in all or from that address. Never waits for a client.
  void take(shell::net::SocketHandle socket, const std::string& address);

 private:
  struct Held {
    shell::net::SocketHandle socket;
    std::string address;
    std::chrono::steady_clock::time_point deadline;
    std::uint64_t dropped = 0;
  };

  void run();
  void drain(std::vector<Held>& draining);
  void release(const std::string& address);

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::vector<Held> arrived_;  // taken, not yet seen by the drain thread
  std::size_t held_ = 0;       // arrived or being drained
  std::unordered_map<std::string, std::size_t> held_by_address_;
  std::thread thread_;  // started with the first socket
};

}  // namespace quillmark
