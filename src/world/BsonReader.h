#pragma once
// Decodes the attribute record a client sends with its spawn request. The document is walked once
// for its nesting depth and its size before the JSON library decodes it, because the library's
// reader recurses once per level without a bound and runs on an I/O thread's stack.
#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "wire/WireLimits.h"

namespace vek::server {

class BsonReader {
 public:
  // Deeper than any vehicle attribute record; bounds the decoder's recursion.
  static constexpr std::size_t kMaxDepth = 32;
  // The spawn body cannot carry more; a larger document did not come off the wire.
  static constexpr std::size_t kMaxDocumentBytes = quorvex::kMaxContainerSize;

  // Exactly one document, nothing after it. Throws std::runtime_error for a document that is too
  // large, too deep or does not hold together, and the library's parse error for whatever else
  // the library refuses.
  static nlohmann::json ReadDocument(std::string_view bytes);

  // The walk alone: throws what ReadDocument throws before decoding.
  static void CheckBounds(std::string_view bytes);
};

}  // namespace vek::server
