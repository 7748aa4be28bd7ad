#include "world/BsonReader.h"

#include <cstdint>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

namespace vek::server {

namespace {

// Follows the elements the way the JSON library's reader does (the declared document sizes are
// skipped, a list ends at its 0 type byte), so that any document that passes reaches the library
// with the depth measured here.
class BoundsWalk {
 public:
  explicit BoundsWalk(std::string_view bytes) : bytes_(bytes) {}

  void Document(std::size_t depth) {
    if (depth > BsonReader::kMaxDepth) {
      throw std::runtime_error(
          fmt::format("BSON document nested deeper than {} levels", BsonReader::kMaxDepth));
    }
    Skip(4);  // declared size
    while (true) {
      const std::uint8_t type = Byte();
      if (type == 0x00) return;
      while (Byte() != 0x00) {
      }  // element name
      switch (type) {
        case 0x01:  // double
        case 0x12:  // int64
          Skip(8);
          break;
        case 0x02: {  // string: its length counts the closing byte
          const std::int32_t length = Int32();
          if (length < 1) throw std::runtime_error("BSON string length below 1");
          Skip(static_cast<std::size_t>(length));
          break;
        }
        case 0x03:  // document
        case 0x04:  // array
          Document(depth + 1);
          break;
        case 0x05: {  // binary: subtype byte, then the bytes
          const std::int32_t length = Int32();
          if (length < 0) throw std::runtime_error("BSON binary length negative");
          Skip(1 + static_cast<std::size_t>(length));
          break;
        }
        case 0x08:  // boolean
          Skip(1);
          break;
        case 0x0A:  // null
          break;
        case 0x10:  // int32
          Skip(4);
          break;
        default:
          throw std::runtime_error(fmt::format("Unsupported BSON record type 0x{:02X}", type));
      }
    }
  }

 private:
  void Skip(std::size_t count) {
    if (count > bytes_.size() - position_) throw std::runtime_error("BSON document truncated");
    position_ += count;
  }
  std::uint8_t Byte() {
    Skip(1);
    return static_cast<std::uint8_t>(bytes_[position_ - 1]);
  }
  std::int32_t Int32() {
    std::uint32_t value = 0;
    for (int shift = 0; shift < 32; shift += 8) value |= static_cast<std::uint32_t>(Byte()) << shift;
    return static_cast<std::int32_t>(value);
  }

  std::string_view bytes_;
  std::size_t position_ = 0;
};

}  // namespace

void BsonReader::CheckBounds(std::string_view bytes) {
  if (bytes.size() > kMaxDocumentBytes) {
    throw std::runtime_error(fmt::format("BSON document larger than {} bytes", kMaxDocumentBytes));
  }
  BoundsWalk(bytes).Document(1);
}

nlohmann::json BsonReader::ReadDocument(std::string_view bytes) {
  CheckBounds(bytes);
  return nlohmann::json::from_bson(bytes.begin(), bytes.end(), /*strict=*/true);
}

}  // namespace vek::server
