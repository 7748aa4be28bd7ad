#pragma once
// Decodes the attribute record a client sends with its spawn request. The document is walked once
// for its nesting depth and its size before the JSON library decodes it, because the library's
// reader recurses once per level without a bound and runs on an I/O thread's stack.
#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "world/WorldLimits.h"

namespace vek::server {

class BsonReader {
 public:
  // The bounds of a spawn's attribute record (WorldLimits.h).
  static constexpr std::size_t kMaxDepth = kMaxAttributeDocumentDepth;
  static constexpr std::size_t kMaxDocumentBytes = kMaxAttributeDocumentBytes;

  // Exactly one document, nothing after it. Throws std::runtime_error for a document that is too
  // large, too deep or does not hold together, and the library's parse error for whatever else
  // the library refuses.
  static nlohmann::json ReadDocument(std::string_view bytes);

  // The walk alone: throws what ReadDocument throws before decoding.
  static void CheckBounds(std::string_view bytes);
};

}  // namespace vek::server
