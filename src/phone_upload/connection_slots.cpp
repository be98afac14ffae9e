/*
 * Counts open upload connections, in total and for each client address, under one mutex. take()
 * hands out a move-only Slot whose destructor gives the count back, so a granted slot is returned
 * once, whichever path ends its connection.
 */
#include "phone_upload/connection_slots.h"

#include <utility>

namespace quillmark {

ConnectionSlots::Slot::Slot(Slot&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), address_(std::move(other.address_)) {}

ConnectionSlots::Slot::~Slot() {
  if (owner_ != nullptr) owner_->give_back(address_);
}

std::optional<ConnectionSlots::Slot> ConnectionSlots::take(const std::string& address) {
  const std::lock_guard lock(mutex_);
  const auto held = open_by_address_.find(address);
  const std::size_t from_address = held == open_by_address_.end() ? 0 : held->second;
  // With per_address 2, a third connection from one address is refused while its two slots are
  // alive.
  if (open_ >= total_ || from_address >= per_address_) return std::nullopt;
  ++open_by_address_[address];
  ++open_;
  return Slot(*this, address);
}

void ConnectionSlots::give_back(const std::string& address) {
  const std::lock_guard lock(mutex_);
  --open_;
  const auto held = open_by_address_.find(address);
  if (held != open_by_address_.end() && --held->second == 0) open_by_address_.erase(held);
}

}  // namespace quillmark
