#pragma once
// Fixed limits of the binary encoding.
#include <cstddef>

namespace quorvex {

// Largest element count a list or counted string may announce on reading; bounds what one
// count word can make the reader loop over.
inline constexpr std::size_t kMaxContainerSize = 65536;

// Bytes reserved in a write stream before a packet is written: most packets fit.
inline constexpr std::size_t kWriteReserve = 128;

}  // namespace quorvex
