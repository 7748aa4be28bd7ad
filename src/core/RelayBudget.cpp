/*
 * Enforces the relay budget in two stages. Admit checks and charges a sender's allowance and its
 * address's under allowance_mutex_. RelayToAll or RelayTo then hand the serialized packet to each
 * reader through Deliver under relay_mutex_, where the reader's ReaderRelayBound decides by its
 * send backlog. Allowances and bounds are connection components added on first use, and address
 * allowances live in a map swept once per report interval. Notices and warning lines are sent
 * after the locks are released.
 */
#include "core/RelayBudget.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <spdlog/logger.h>
#include <boost/asio/ip/address.hpp>

#include "core/NetworkService.h"
#include "core/ReaderRelayBound.h"
#include "core/components/SignedPlayer.h"
#include "wire/packets/chat.h"
#include "wire/rivo/DualConnection.h"
#include "wire/rivo/StreamClient.h"

namespace vek::server {

namespace {

// How a dropped relay of each kind is told to its sender and to the log.
struct KindTexts {
  std::string_view log_area;
  std::string_view dropped;
  std::string_view sender_notice;
};

// Indexed by RelayKind's value, so the entries must follow the enum's order: Chat, Vehicle, Lobby.
constexpr std::array<KindTexts, kRelayKinds> kKindTexts{{
    {"Chat relay", "line(s)",
     " ! You are sending messages too fast; the ones over the limit were not delivered."},
    {"Vehicle relay", "vehicle change(s)",
     " ! You are changing vehicles too fast; the others still see the vehicle they saw last."},
    {"Lobby relay", "lobby request(s) or ready(s)",
     " ! You are sending lobby requests too fast; the ones over the limit were ignored."},
}};

constexpr std::string_view kReaderDroppedNotice =
    " ! Your connection is not keeping up with the chat; some lines were not delivered to you.";

const KindTexts& TextsOf(RelayKind kind) {
  return kKindTexts[static_cast<std::size_t>(kind)];
}

// An empty name when the connection holds no SignedPlayer, so a drop for a connection that is not
// signed in still logs.
std::string PlayerName(const rivo::DualConnection& connection) {
  const auto player = connection.FindComponent<components::SignedPlayer>();
  return player ? player->Name() : std::string();
}

void SendNotice(rivo::DualConnection& connection, std::string_view text) {
  // Goes straight to the connection's Send, not through Deliver, so no reader bound or allowance
  // applies to the notice itself.
  connection.Send(Packet<packets::chat::ChatMessage>({std::string(text)}, 0));
}

}  // namespace

struct RelayBudget::AddressAllowances {
  std::map<boost::asio::ip::address, RelayAllowance> by_address;
};

RelayBudget::RelayBudget(std::shared_ptr<spdlog::logger> logger, std::shared_ptr<NetworkService> network,
                         std::shared_ptr<const Clock> clock)
    : logger_(std::move(logger)),
      network_(std::move(network)),
      clock_(std::move(clock)),
      address_allowances_(std::make_unique<AddressAllowances>()) {}

RelayBudget::~RelayBudget() = default;

bool RelayBudget::Admit(rivo::DualConnection& from, const RelayPlace& place, std::size_t bytes) {
  auto allowance = from.FindComponent<RelayAllowance>();
  if (!allowance) {
    // Only the sender's strand gets here, so no two threads add it at once.
    from.AddComponent<RelayAllowance>();
    allowance = from.GetComponent<RelayAllowance>();
  }
  const Clock::TimePoint now = clock_->Now();
  bool tell_sender = false;
  std::optional<std::uint64_t> sender_dropped;
  std::optional<std::uint64_t> address_dropped;
  std::uint32_t address_lines = 0;
  std::size_t address_bytes = 0;
  {
    std::lock_guard lock(allowance_mutex_);
    // Looked up under the lock because the address map and its sweep are shared by every sender.
    RelayAllowance& address = AddressAllowance(from.PeerAddress(), now);
    const bool sender_fits = allowance->Fits(now, bytes, place.lines);
    const bool address_fits = address.Fits(now, bytes, place.lines);
    // Example: a sender with 9 of 10 lines used that sends a 2-line vehicle change fails Fits, and
    // neither allowance is charged.
    if (sender_fits && address_fits) {
      allowance->Charge(bytes, place.lines);
      address.Charge(bytes, place.lines);
      return true;
    }
    // Asked on every drop, whichever allowance refused, so a sender held back only by its address
    // still hears of it.
    tell_sender = allowance->NoticeDue(now);
    // A relay over both is the sender's own flood.
    if (!sender_fits) {
      // A drop is counted against one allowance only, so each dropped relay is logged once.
      sender_dropped = allowance->Drop(now, place.kind);
    } else {
      address_dropped = address.Drop(now, place.kind);
      // The address's limits are copied out under the lock for the log line written after it.
      address_lines = address.LinesPerSecond();
      address_bytes = address.BytesPerSecond();
    }
  }
  // Notices and logs are written outside the lock, so a slow send does not hold up other senders'
  // checks.
  const KindTexts& texts = TextsOf(place.kind);
  if (tell_sender) SendNotice(from, texts.sender_notice);
  if (sender_dropped) {
    logger_->warn("{}: player '{}'@{} sends faster than {} lines or {} bytes a second; {} {} dropped",
                  texts.log_area, PlayerName(from), from.ConnectionId(), kRelayLinesPerSecond,
                  kRelayBytesPerSecond, *sender_dropped, texts.dropped);
  }
  if (address_dropped) {
    logger_->warn("{}: address {} sends faster than {} lines or {} bytes a second; {} {} dropped",
                  texts.log_area, from.PeerAddress().to_string(), address_lines, address_bytes,
                  *address_dropped, texts.dropped);
  }
  return false;
}

RelayAllowance& RelayBudget::AddressAllowance(const boost::asio::ip::address& address, Clock::TimePoint now) {
  // An allowance unused for a report interval has nothing left to tell: it starts afresh.
  if (now - last_address_sweep_ >= kRelayDropReportInterval) {
    last_address_sweep_ = now;
    std::erase_if(address_allowances_->by_address, [&](const auto& entry) {
      return now - entry.second.WindowStart() >= kRelayDropReportInterval;
    });
  }
  // try_emplace builds the allowance with the per-address limits only when the address is new; an
  // existing one keeps its counts.
  return address_allowances_->by_address
      .try_emplace(address, kAddressRelayLinesPerSecond, kAddressRelayBytesPerSecond)
      .first->second;
}

void RelayBudget::RelayToAll(std::uint32_t from_id, const SharedPacket& packet) const {
  // Taken before the relay's lock: a connection whose last holder this is ends after it is released.
  const std::vector<std::shared_ptr<rivo::DualConnection>> readers = network_->Registry().Snapshot();
  std::lock_guard lock(relay_mutex_);
  const Clock::TimePoint now = clock_->Now();
  // Every reader is judged at the same now, and the sender's own copy passes through its bound
  // like any other.
  for (const auto& reader : readers) Deliver(*reader, from_id, packet, now);
}

bool RelayBudget::RelayTo(rivo::DualConnection& reader, std::uint32_t from_id,
                          const SharedPacket& packet) const {
  std::lock_guard lock(relay_mutex_);
  return Deliver(reader, from_id, packet, clock_->Now());
}

bool RelayBudget::Deliver(rivo::DualConnection& reader, std::uint32_t from_id, const SharedPacket& packet,
                          Clock::TimePoint now) const {
  auto bound = reader.FindComponent<ReaderRelayBound>();
  if (!bound) {
    // Every relay holds relay_mutex_, so no two add it at once.
    reader.AddComponent<ReaderRelayBound>();
    bound = reader.GetComponent<ReaderRelayBound>();
  }
  const auto& stream = reader.GetStreamClient();
  // A connection without a stream client counts as having no backlog, which is below the soft
  // mark, so its relays pass.
  const std::size_t backlog = stream ? stream->QueuedBytes() : 0;
  // The bound weighs the whole serialized packet, header included.
  const ReaderRelayBound::Admission admission = bound->Admit(now, from_id, packet->size(), backlog);
  if (admission.relay) return reader.SendShared(packet);
  // Only a drop that makes the notice due tells the reader and logs; the others are dropped
  // silently.
  if (admission.dropped_since_notice) {
    SendNotice(reader, kReaderDroppedNotice);
    logger_->warn(
        "Relay: player '{}'@{} does not keep up with what the others send; {} packet(s) from others dropped for it",
        PlayerName(reader), reader.ConnectionId(), *admission.dropped_since_notice);
  }
  return false;
}

}  // namespace vek::server
