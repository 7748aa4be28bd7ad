#pragma once
// Race lobbies and race leaderboards.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "wire/PacketType.h"
#include "wire/Record.h"

namespace vek::packets::racing {

// Bounds of a requested race id; a longer one could not fit LobbyAccepted's race_id.
inline constexpr std::size_t kMinRaceIdLength = 2;
inline constexpr std::size_t kMaxRaceIdLength = 16;
// The race id as LobbyAccepted carries it: the id, a 0 byte, zeros.
inline constexpr std::size_t kLobbyRaceIdSize = 25;

// One member of a race lobby.
struct LobbyPlayerEntry {
  std::uint8_t is_leader = 0;
  std::uint8_t is_ready = 0;
  std::array<std::uint8_t, 2> reserved{};
  std::uint32_t uid = 0;

  static constexpr bool plain = true;
  static constexpr std::string_view type_name = "vek::packets::racing::LobbyPlayerEntry";
  static constexpr auto fields() {
    using quorvex::field;
    using T = LobbyPlayerEntry;
    return quorvex::fields(field("is_leader", &T::is_leader), field("is_ready", &T::is_ready),
                           field("reserved", &T::reserved), field("uid", &T::uid));
  }
  friend bool operator==(const LobbyPlayerEntry&, const LobbyPlayerEntry&) = default;
};
static_assert(quorvex::fixed_size<LobbyPlayerEntry>() == 8);

struct LobbyRequest {
  std::string race_id;

  static constexpr vek::PacketType packet_type = vek::PacketType::LobbyRequest;
  static constexpr vek::Direction direction = vek::Direction::FromClient;
  static constexpr std::string_view type_name = "vek::packets::racing::LobbyRequest";
  static constexpr auto fields() {
    return quorvex::fields(quorvex::field("race_id", &LobbyRequest::race_id,
                                          quorvex::length(kMinRaceIdLength, kMaxRaceIdLength)));
  }
  friend bool operator==(const LobbyRequest&, const LobbyRequest&) = default;
};

struct LobbyAccepted {
  std::uint64_t lobby_id = 0;
  std::uint8_t is_leader = 0;
  std::uint8_t is_ready = 0;
  std::uint8_t is_random = 0;
  std::array<char, kLobbyRaceIdSize> race_id{};
  std::vector<LobbyPlayerEntry> players;  // the members before the requester, in joining order

  static constexpr vek::PacketType packet_type = vek::PacketType::LobbyAccepted;
  static constexpr vek::Direction direction = vek::Direction::FromServer;
  static constexpr std::string_view type_name = "vek::packets::racing::LobbyAccepted";
  static constexpr auto fields() {
    using quorvex::field;
    using T = LobbyAccepted;
    return quorvex::fields(field("lobby_id", &T::lobby_id), field("is_leader", &T::is_leader),
                           field("is_ready", &T::is_ready), field("is_random", &T::is_random),
                           field("race_id", &T::race_id), field("players", &T::players));
  }
  friend bool operator==(const LobbyAccepted&, const LobbyAccepted&) = default;
};

// The answer to a lobby request, built before the requester joins: it leads when `members` (the
// lobby's players, in list order) is empty. The race id is cut to leave room for its 0 byte.
LobbyAccepted MakeLobbyAccepted(std::uint64_t lobby_id, std::string_view race_id,
                                std::vector<LobbyPlayerEntry> members);

struct LobbyPlayerJoined {
  LobbyPlayerEntry player;

  static constexpr vek::PacketType packet_type = vek::PacketType::LobbyPlayerJoined;
  static constexpr vek::Direction direction = vek::Direction::FromServer;
  static constexpr std::string_view type_name = "vek::packets::racing::LobbyPlayerJoined";
  static constexpr auto fields() {
    return quorvex::fields(quorvex::field("player", &LobbyPlayerJoined::player));
  }
  friend bool operator==(const LobbyPlayerJoined&, const LobbyPlayerJoined&) = default;
};

// The client leaves its lobby: the header alone; nothing after it is read.
struct LobbyPlayerLeftIn {
  static constexpr vek::PacketType packet_type = vek::PacketType::LobbyPlayerLeftIn;
  static constexpr vek::Direction direction = vek::Direction::FromClient;
  static constexpr std::string_view type_name = "vek::packets::racing::LobbyPlayerLeftIn";
  static constexpr auto fields() { return quorvex::fields(); }
};

// The server tells the lobby's other members who left.
struct LobbyPlayerLeftOut {
  LobbyPlayerEntry player;

  static constexpr vek::PacketType packet_type = vek::PacketType::LobbyPlayerLeftOut;
  static constexpr vek::Direction direction = vek::Direction::FromServer;
  static constexpr std::string_view type_name = "vek::packets::racing::LobbyPlayerLeftOut";
  static constexpr auto fields() {
    return quorvex::fields(quorvex::field("player", &LobbyPlayerLeftOut::player));
  }
  friend bool operator==(const LobbyPlayerLeftOut&, const LobbyPlayerLeftOut&) = default;
};

// No fields. A client sends the header alone; the server's packet is the header (the ready
// player's uid in word 3) and one 0 byte.
struct LobbyPlayerReady {
  static constexpr bool plain = true;
  static constexpr vek::PacketType packet_type = vek::PacketType::LobbyPlayerReady;
  static constexpr vek::Direction direction = vek::Direction::FromClient;
  static constexpr std::string_view type_name = "vek::packets::racing::LobbyPlayerReady";
  static constexpr auto fields() { return quorvex::fields(); }
};

// Written field by field: 10 bytes, no padding.
struct RaceLeaderboardEntry {
  std::uint32_t uid = 0;
  float points = 0;
  bool busted = false;  // always false
  bool knocked_out = false;

  static constexpr std::string_view type_name = "vek::packets::racing::RaceLeaderboardEntry";
  static constexpr auto fields() {
    using quorvex::field;
    using T = RaceLeaderboardEntry;
    return quorvex::fields(field("uid", &T::uid), field("points", &T::points), field("busted", &T::busted),
                           field("knocked_out", &T::knocked_out));
  }
  friend bool operator==(const RaceLeaderboardEntry&, const RaceLeaderboardEntry&) = default;
};

struct RaceLeaderboardUpdate {
  std::vector<RaceLeaderboardEntry> entries;  // first place first

  static constexpr vek::PacketType packet_type = vek::PacketType::RaceLeaderboardUpdate;
  static constexpr vek::Direction direction = vek::Direction::FromServer;
  static constexpr std::string_view type_name = "vek::packets::racing::RaceLeaderboardUpdate";
  static constexpr auto fields() {
    return quorvex::fields(quorvex::field("entries", &RaceLeaderboardUpdate::entries));
  }
  friend bool operator==(const RaceLeaderboardUpdate&, const RaceLeaderboardUpdate&) = default;
};

}  // namespace vek::packets::racing
