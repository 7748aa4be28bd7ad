#pragma once
// Little-endian loads and stores that do not depend on the host's byte order or alignment.
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace quorvex {

template <std::size_t N>
struct unsigned_of_size;
template <>
struct unsigned_of_size<1> {
  using type = std::uint8_t;
};
template <>
struct unsigned_of_size<2> {
  using type = std::uint16_t;
};
template <>
struct unsigned_of_size<4> {
  using type = std::uint32_t;
};
template <>
struct unsigned_of_size<8> {
  using type = std::uint64_t;
};

// T is an integer, a float or an enumeration.
template <class T>
inline void store_le(std::uint8_t* out, T value) {
  using U = typename unsigned_of_size<sizeof(T)>::type;
  U bits;
  if constexpr (std::is_enum_v<T>) {
    bits = static_cast<U>(static_cast<std::underlying_type_t<T>>(value));
  } else {
    bits = std::bit_cast<U>(value);
  }
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  }
}

template <class T>
inline T load_le(const std::uint8_t* in) {
  using U = typename unsigned_of_size<sizeof(T)>::type;
  U bits = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    bits = static_cast<U>(bits | (static_cast<U>(in[i]) << (8 * i)));
  }
  if constexpr (std::is_enum_v<T>) {
    return static_cast<T>(static_cast<std::underlying_type_t<T>>(bits));
  } else {
    return std::bit_cast<T>(bits);
  }
}

}  // namespace quorvex
