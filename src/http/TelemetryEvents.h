/*
 * Each record pairs its data with three static members: path, the backend route it is posted to;
 * type_name, its qualified name as a string; and fields(), which pairs each JSON key with the
 * member it names. TelemetryService::Queue posts each record to its Event::path.
 */
#pragma once
// The events the server reports to the telemetry backend, one record per event; each is posted
// as the JSON form of its record.
#include <cstdint>
#include <string>
#include <string_view>

#include "wire/Record.h"

namespace vek::server::telemetry {

struct PlayerBannedEvent {
  std::string username;
  std::string reason;
  std::int64_t end_time = 0;  // Unix seconds

  // Every path shares the game/server telemetry prefix; the last segment names the event.
  static constexpr std::string_view path = "/api/vek/v1/telemetry/game/server/player_banned";
  static constexpr std::string_view type_name = "vek::server::telemetry::PlayerBannedEvent";
  // Renaming a key here changes the JSON the backend receives, while the member keeps its name.
  static constexpr auto fields() {
    using quorvex::field;
    using T = PlayerBannedEvent;
    return quorvex::fields(field("username", &T::username), field("reason", &T::reason),
                           field("end_time", &T::end_time));
  }
};

struct ChatMessageSentEvent {
  std::string author;
  std::uint32_t message_length = 0;  // bytes; the text itself is never sent

  static constexpr std::string_view path = "/api/vek/v1/telemetry/game/server/chat_message_sent";
  static constexpr std::string_view type_name = "vek::server::telemetry::ChatMessageSentEvent";
  static constexpr auto fields() {
    using quorvex::field;
    using T = ChatMessageSentEvent;
    return quorvex::fields(field("author", &T::author), field("message_length", &T::message_length));
  }
};

struct PlayerConnectedEvent {
  std::string username;
  // Set from whether the connection carries an RCON component at the moment the player is
  // reported.
  bool is_admin = false;

  static constexpr std::string_view path = "/api/vek/v1/telemetry/game/server/player_connected";
  static constexpr std::string_view type_name = "vek::server::telemetry::PlayerConnectedEvent";
  static constexpr auto fields() {
    using quorvex::field;
    using T = PlayerConnectedEvent;
    return quorvex::fields(field("username", &T::username), field("is_admin", &T::is_admin));
  }
};

struct PlayerDisconnectedEvent {
  std::string username;
  std::string reason;
  // Whole milliseconds since connecting, given in seconds, so 90,500 ms becomes 90.5.
  float time_played_seconds = 0;

  static constexpr std::string_view path = "/api/vek/v1/telemetry/game/server/player_disconnected";
  static constexpr std::string_view type_name = "vek::server::telemetry::PlayerDisconnectedEvent";
  static constexpr auto fields() {
    using quorvex::field;
    using T = PlayerDisconnectedEvent;
    return quorvex::fields(field("username", &T::username), field("reason", &T::reason),
                           field("time_played_seconds", &T::time_played_seconds));
  }
};

struct PlayerSpawnedEvent {
  std::string username;
  // Taken from the player's current vehicle when the spawn is reported.
  std::uint32_t model_hash = 0;

  static constexpr std::string_view path = "/api/vek/v1/telemetry/game/server/player_spawned";
  static constexpr std::string_view type_name = "vek::server::telemetry::PlayerSpawnedEvent";
  static constexpr auto fields() {
    using quorvex::field;
    using T = PlayerSpawnedEvent;
    return quorvex::fields(field("username", &T::username), field("model_hash", &T::model_hash));
  }
};

}  // namespace vek::server::telemetry
