/*
 * Declares the resource-list exchange. A client sends ResourcesRequest, which has no fields, and
 * the server answers with ResourcesResponse, a list of ResourceEntry records. Each record holds a
 * numeric type word, a key and a path.
 */
#pragma once
// The list of server resources a client can fetch.
#include <cstdint>
#include <string_view>
#include <vector>

#include "wire/PacketType.h"
#include "wire/Record.h"

namespace vek::packets::resources {

// The header alone; nothing after it is read.
struct ResourcesRequest {
  static constexpr vek::PacketType packet_type = vek::PacketType::ResourcesRequest;
  static constexpr vek::Direction direction = vek::Direction::FromClient;
  static constexpr std::string_view type_name = "vek::packets::resources::ResourcesRequest";
  static constexpr auto fields() { return quorvex::fields(); }
};

struct ResourceEntry {
  std::uint32_t type = 0;       // 0 game, 1 scripts, 2 misc
  quorvex::counted_string key;  // SHA-256 of the file's bytes, lower-case hex
  quorvex::counted_string path;

  static constexpr std::string_view type_name = "vek::packets::resources::ResourceEntry";
  // The list fixes the wire order: the type word, then the key, then the path.
  static constexpr auto fields() {
    using quorvex::field;
    return quorvex::fields(field("type", &ResourceEntry::type), field("key", &ResourceEntry::key),
                           field("path", &ResourceEntry::path));
  }
  friend bool operator==(const ResourceEntry&, const ResourceEntry&) = default;
};

struct ResourcesResponse {
  // One entry per file; no bound on the count is set here, so an empty list is representable.
  std::vector<ResourceEntry> resources;

  static constexpr vek::PacketType packet_type = vek::PacketType::ResourcesResponse;
  static constexpr vek::Direction direction = vek::Direction::FromServer;
  static constexpr std::string_view type_name = "vek::packets::resources::ResourcesResponse";
  static constexpr auto fields() {
    return quorvex::fields(quorvex::field("resources", &ResourcesResponse::resources));
  }
  // Defaulted equality compares the resource lists element by element, in order.
  friend bool operator==(const ResourcesResponse&, const ResourcesResponse&) = default;
};

}  // namespace vek::packets::resources
