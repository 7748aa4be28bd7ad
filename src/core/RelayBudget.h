#pragma once
// The one budget of everything a player makes the server relay to the others (chat, private
// messages, broadcasts, vehicle changes, lobby requests and readies; CoreLimits.h lists them with
// their places): what a sender and its address may relay a second, and what each reader is sent
// of it. A relay over the sender's or the address's allowance is dropped for everyone; one for a
// reader too far behind is dropped for that reader. Drops are told to the sender and to the reader
// now and then, and to the log in lines that name how many each stands for.
#include <spdlog/fwd.h>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/Clock.h"
#include "core/CoreLimits.h"
#include "core/RelayAllowance.h"
#include "wire/Packet.h"
#include "wire/rivo/NetForward.h"

namespace rivo {
class DualConnection;
}  // namespace rivo

namespace vek::server {

class NetworkService;

class RelayBudget {
 public:
  using SharedPacket = std::shared_ptr<const std::vector<std::uint8_t>>;

  RelayBudget(std::shared_ptr<spdlog::logger> logger, std::shared_ptr<NetworkService> network,
              std::shared_ptr<const Clock> clock);
  ~RelayBudget();
  RelayBudget(const RelayBudget&) = delete;
  RelayBudget& operator=(const RelayBudget&) = delete;

  // Whether a relay of this place and bytes from this sender may go to the others now; charges the
  // allowances of the sender and of its address, both or neither. One over either is to be dropped
  // whole: the first of a flood is answered to the sender with one notice and logged in one line.
  // Call it on the sender's strand.
  bool Admit(rivo::DualConnection& from, const RelayPlace& place, std::size_t bytes);

  // The packet, which player from_id made the server relay, to every connection (the sender's own
  // included), except to readers too far behind to take it: for each, its own bound decides
  // (ReaderRelayBound), and it hears now and then that relays were dropped for it.
  void RelayToAll(std::uint32_t from_id, const SharedPacket& packet) const;
  // The same for one reader; false when the packet was dropped for it.
  bool RelayTo(rivo::DualConnection& reader, std::uint32_t from_id, const SharedPacket& packet) const;

  template <PacketBody Body>
  static SharedPacket Serialize(const Packet<Body>& packet) {
    return std::make_shared<const std::vector<std::uint8_t>>(SerializePacket(packet));
  }

 private:
  // The allowance of the address, made when missing; forgets those unused for long. Under
  // allowance_mutex_.
  RelayAllowance& AddressAllowance(const boost::asio::ip::address& address, Clock::TimePoint now);
  // Queues the packet for the reader unless its bound drops it. Under relay_mutex_.
  bool Deliver(rivo::DualConnection& reader, std::uint32_t from_id, const SharedPacket& packet,
               Clock::TimePoint now) const;

  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<NetworkService> network_;
  std::shared_ptr<const Clock> clock_;

  // Guards every relay allowance (the connections' and the addresses'), so that a relay is charged
  // to both or to neither.
  std::mutex allowance_mutex_;
  // The addresses' allowances, kept in the source file so that this header need not include
  // Boost.Asio.
  struct AddressAllowances;
  std::unique_ptr<AddressAllowances> address_allowances_;
  Clock::TimePoint last_address_sweep_{};
  // Taken by every relay for as long as it queues its packet: relays reach every reader in one
  // order, and each reader's bound is used by one relay at a time. Taken before the network
  // service's list lock and a connection's locks, never under them.
  mutable std::mutex relay_mutex_;
};

}  // namespace vek::server
