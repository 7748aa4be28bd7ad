/*
 * Declares the sign-in exchange: the client's HandshakeRequest with username, access token and
 * optional hardware id, and the two server replies, HandshakeResponse with the player's name
 * styling and HandshakeRefused with a text reason. The length limits below are attached to their
 * fields through quorvex::length in HandshakeRequest::fields().
 */
#pragma once
// The sign-in handshake.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wire/PacketType.h"
#include "wire/Record.h"
#include "wire/Vec.h"
#include "wire/packets/roles.h"

namespace vek::packets::login {

// Bounds checked when a handshake is read; a refused field never reaches the sign-in.
inline constexpr std::size_t kMinUsernameLength = 2;
inline constexpr std::size_t kMaxUsernameLength = 64;
// The token and the hwid get 0 as their lower bound in fields(), so an empty token or an empty
// hwid passes the length check, unlike a username.
inline constexpr std::size_t kMaxAccessTokenLength = 255;
// Counted in elements of the raw byte vector, so it limits the hwid to 32 bytes.
inline constexpr std::size_t kMaxHwidLength = 32;

// A fixed value the client expects in HandshakeResponse, not a player count.
inline constexpr std::uint32_t kHandshakeOnline = 16331633;

struct HandshakeRequest {
  std::uint32_t marn_uid_compat = 0;  // legacy client id, unused
  std::string username;
  std::string access_token;
  // Raw hardware id; absent also when the body ends before it.
  std::optional<std::vector<std::uint8_t>> hwid;

  static constexpr vek::PacketType packet_type = vek::PacketType::HandshakeRequest;
  static constexpr vek::Direction direction = vek::Direction::FromClient;
  static constexpr std::string_view type_name = "vek::packets::login::HandshakeRequest";
  static constexpr auto fields() {
    using quorvex::field;
    using quorvex::length;
    using T = HandshakeRequest;
    return quorvex::fields(field("marn_uid_compat", &T::marn_uid_compat),
                           field("username", &T::username, length(kMinUsernameLength, kMaxUsernameLength)),
                           field("access_token", &T::access_token, length(0, kMaxAccessTokenLength)),
                           field("hwid", &T::hwid, length(0, kMaxHwidLength)));
  }
  friend bool operator==(const HandshakeRequest&, const HandshakeRequest&) = default;
};

struct HandshakeResponse {
  // Defaults to kHandshakeOnline, so a response built without setting online still carries the
  // value the client expects.
  std::uint32_t online = kHandshakeOnline;
  lm::Vec4 name_color;
  // May be empty; it uses the same prefix type as PlayerJoined and the online-players report.
  std::vector<roles::NicknamePrefix> name_prefixes;

  static constexpr vek::PacketType packet_type = vek::PacketType::HandshakeResponse;
  static constexpr vek::Direction direction = vek::Direction::FromServer;
  static constexpr std::string_view type_name = "vek::packets::login::HandshakeResponse";
  static constexpr auto fields() {
    using quorvex::field;
    using T = HandshakeResponse;
    return quorvex::fields(field("online", &T::online), field("name_color", &T::name_color),
                           field("name_prefixes", &T::name_prefixes));
  }
  friend bool operator==(const HandshakeResponse&, const HandshakeResponse&) = default;
};

struct HandshakeRefused {
  std::string reason;  // shown by the client

  static constexpr vek::PacketType packet_type = vek::PacketType::HandshakeRefused;
  static constexpr vek::Direction direction = vek::Direction::FromServer;
  static constexpr std::string_view type_name = "vek::packets::login::HandshakeRefused";
  static constexpr auto fields() {
    return quorvex::fields(quorvex::field("reason", &HandshakeRefused::reason));
  }
  friend bool operator==(const HandshakeRefused&, const HandshakeRefused&) = default;
};

}  // namespace vek::packets::login
