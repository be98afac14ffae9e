/*
 * Keeps sockets that were turned away open on one thread, started with the first socket, which
 * reads and discards what clients send until each socket ends its stream, reaches a byte cap or
 * passes its deadline. take() appends to arrived_ under the mutex and wakes the thread; the thread
 * moves those sockets into its own list, waits for any to become readable, then closes and
 * releases the finished ones. held_ and held_by_address_ count each socket from take() until
 * release(). The destructor stops and joins the thread before it closes the sockets the thread
 * never picked up.
 */
#include "phone_upload/closing_drain.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <system_error>

#include "phone_upload/upload_limits.h"

namespace quillmark {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;

// How long the drain thread waits on its sockets before it looks for new ones.
constexpr std::chrono::milliseconds ARRIVAL_CHECK{50};

}  // namespace

ClosingDrain::~ClosingDrain() {
  {
    const std::lock_guard lock(mutex_);
    // Set under the lock so the thread's wait predicate cannot miss it.
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  // After the join only sockets the thread never moved are left here; run closes its own list
  // before it returns.
  for (const Held& held : arrived_) shell::net::close_socket(held.socket);
}

void ClosingDrain::take(shell::net::SocketHandle socket, const std::string& address) {
  try {
    const std::lock_guard lock(mutex_);
    const auto from_address = held_by_address_.find(address);
    const std::size_t held_from_address = from_address == held_by_address_.end() ? 0 : from_address->second;
    if (!stopping_ && held_ < DRAIN_MAX_SOCKETS && held_from_address < DRAIN_MAX_SOCKETS_PER_ADDRESS) {
      // A thread that cannot start throws std::system_error, which lands in the catch below and
      // closes the socket.
      if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
      arrived_.push_back({socket, address, Clock::now() + DRAIN_TIME});
      try {
        ++held_by_address_[address];
      } catch (...) {
        arrived_.pop_back();
        throw;
      }
      ++held_;
      wake_.notify_one();
      return;
    }
  } catch (const std::exception&) {
    // No thread or no memory for it: the socket is closed as it would be without a drain.
  }
  shell::net::close_socket(socket);
}

void ClosingDrain::release(const std::string& address) {
  const std::lock_guard lock(mutex_);
  // Called by the drain thread for each socket it closes, so the caps count only sockets still
  // held.
  --held_;
  const auto from_address = held_by_address_.find(address);
  if (from_address != held_by_address_.end() && --from_address->second == 0) held_by_address_.erase(from_address);
}

void ClosingDrain::run() {
  std::vector<Held> draining;
  try {
    drain(draining);
  } catch (const std::exception&) {
    // Out of memory: the drain ends, and from now on a socket given to it closes at once.
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    for (const Held& held : arrived_) shell::net::close_socket(held.socket);
    // Emptied so the destructor does not close these sockets a second time.
    arrived_.clear();
  }
  // Sockets the thread had taken over are closed here, whether it stopped or failed; finished ones
  // have already left the list.
  for (const Held& held : draining) shell::net::close_socket(held.socket);
}

void ClosingDrain::drain(std::vector<Held>& draining) {
  const auto buffer = std::make_unique<char[]>(DRAIN_BLOCK_BYTES);
  draining.reserve(DRAIN_MAX_SOCKETS);
  std::vector<shell::net::SocketHandle> sockets;
  sockets.reserve(DRAIN_MAX_SOCKETS);
  std::vector<bool> readable;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      // The thread sleeps only while it holds nothing; once it holds sockets, the readability wait
      // below paces the loop instead.
      wake_.wait(lock, [&] { return stopping_ || !arrived_.empty() || !draining.empty(); });
      if (stopping_) return;
      for (Held& held : arrived_) draining.push_back(std::move(held));
      arrived_.clear();
    }
    sockets.clear();
    // The wait ends at the earliest deadline but no later than 50 ms, so new sockets join soon;
    // deadlines 20 ms and 300 ms away give a 20 ms wait.
    auto next_deadline = Clock::now() + ARRIVAL_CHECK;
    for (const Held& held : draining) {
      sockets.push_back(held.socket);
      next_deadline = std::min(next_deadline, held.deadline);
    }
    // Clamped at zero when a deadline has already passed.
    const auto wait = std::max(microseconds(0), std::chrono::duration_cast<microseconds>(next_deadline - Clock::now()));
    // If the wait fails, no socket counts as readable, so only deadlines and byte counts close
    // sockets this round.
    if (!shell::net::wait_any_readable(sockets, readable, wait)) readable.assign(sockets.size(), false);
    const auto now = Clock::now();
    const auto done = [&](Held& held, bool can_read) {
      if (can_read) {
        // A zero timeout, since this socket was just reported readable.
        const auto got = shell::net::receive_some(held.socket, buffer.get(), DRAIN_BLOCK_BYTES, microseconds(0));
        if (got <= 0) return true;  // the client's end of stream, or its reset
        held.dropped += static_cast<std::uint64_t>(got);
      }
      // Checked even when nothing was read, so a silent client is closed at its deadline.
      return held.dropped >= DRAIN_MAX_BYTES || now >= held.deadline;
    };
    std::size_t kept = 0;
    // Compacts in place: kept sockets shift forward in order, and the tail is erased afterwards.
    for (std::size_t n = 0; n < draining.size(); ++n) {
      if (done(draining[n], readable[n])) {
        shell::net::close_socket(draining[n].socket);
        release(draining[n].address);
      } else {
        if (kept != n) draining[kept] = std::move(draining[n]);
        ++kept;
      }
    }
    draining.erase(draining.begin() + static_cast<std::ptrdiff_t>(kept), draining.end());
  }
}

}  // namespace quillmark
