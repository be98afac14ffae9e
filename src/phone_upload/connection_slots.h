#pragma once
// The upload server's connection slots: a cap for the whole server, which bounds its
// threads and memory, and a smaller cap for each client address, so that one machine on
// the network cannot take every slot from the phones.
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace quillmark {

class ConnectionSlots {
 public:
  // One connection's slot, given back when it is destroyed, on whatever path the
  // connection ends.
  class Slot {
   public:
    Slot(Slot&& other) noexcept;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    Slot& operator=(Slot&&) = delete;
    ~Slot();

   private:
    friend class ConnectionSlots;
    Slot(ConnectionSlots& owner, std::string address) : owner_(&owner), address_(std::move(address)) {}

    ConnectionSlots* owner_;  // null once moved from
    std::string address_;
  };

  ConnectionSlots(std::size_t total, std::size_t per_address) : total_(total), per_address_(per_address) {}
  ConnectionSlots(const ConnectionSlots&) = delete;
  ConnectionSlots& operator=(const ConnectionSlots&) = delete;

  // A slot for a connection from `address`; nothing while the server, or that address,
  // holds all the slots it may.
  std::optional<Slot> take(const std::string& address);

 private:
  void give_back(const std::string& address);

  const std::size_t total_;
  const std::size_t per_address_;
  std::mutex mutex_;
  std::size_t open_ = 0;
  // Only addresses that hold a slot have an entry, so the table stays within the cap.
  std::unordered_map<std::string, std::size_t> open_by_address_;
};

}  // namespace quillmark
