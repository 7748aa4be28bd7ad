#pragma once
// The binary encoding of records: every number little-endian, fields in declaration order, no
// tags and no padding. binary_walker reads or writes one value by its type; serializer walks a
// record's fields and names the failing field in the error text, once per nesting level.
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "wire/Record.h"
#include "wire/Stream.h"

namespace quorvex {

template <class>
inline constexpr bool always_false_v = false;

struct serializer {
  template <Record T>
  static void read_object(read_stream& stream, T& record);
  template <Record T>
  static void write_object(write_stream& stream, const T& record);
};

template <class T>
struct binary_walker {
  static void read(read_stream& s, T& value) {
    if constexpr (std::is_same_v<T, bool>) {
      // Any non-zero byte is true; the byte itself never lands in the bool.
      value = *s.take(1) != 0;
    } else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
      value = load_le<T>(s.take(sizeof(T)));
    } else if constexpr (std::is_same_v<T, std::string>) {
      const std::size_t left = s.remaining();
      const std::uint8_t* start = s.bytes().data() + s.position();
      const void* end = left ? std::memchr(start, 0, left) : nullptr;
      if (end == nullptr) throw std::runtime_error(kReadPastEndText);
      const std::size_t n = static_cast<const std::uint8_t*>(end) - start;
      value.assign(reinterpret_cast<const char*>(s.take(n + 1)), n);
    } else if constexpr (std::is_same_v<T, counted_string>) {
      const auto count = load_le<std::uint32_t>(s.take(4));
      if (count > kMaxContainerSize) throw std::runtime_error(kInvalidContainerSizeText);
      const auto* bytes = s.take(count);
      s.take(1);  // the closing byte must be there; its value is not looked at
      value.assign(reinterpret_cast<const char*>(bytes), count);
    } else if constexpr (is_vector_v<T>) {
      using E = typename T::value_type;
      const auto count = load_le<std::uint32_t>(s.take(4));
      if (count > kMaxContainerSize) throw std::runtime_error(kInvalidContainerSizeText);
      value.clear();
      if constexpr (std::is_same_v<E, std::uint8_t>) {
        const auto* bytes = s.take(count);
        value.assign(bytes, bytes + count);
      } else {
        // Reserve only what the bytes left can surely hold, whatever the count claims.
        if constexpr (fixed_size<E>() != 0) {
          value.reserve(std::min<std::size_t>(count, s.remaining() / fixed_size<E>()));
        }
        for (std::uint32_t i = 0; i < count; ++i) {
          binary_walker<E>::read(s, value.emplace_back());
        }
      }
    } else if constexpr (is_optional_v<T>) {
      // A body may end before an optional field: no byte left means absent.
      if (s.remaining() == 0 || *s.take(1) == 0) {
        value.reset();
      } else {
        binary_walker<typename T::value_type>::read(s, value.emplace());
      }
    } else if constexpr (is_std_array_v<T>) {
      if constexpr (std::is_same_v<typename T::value_type, std::uint8_t>) {
        std::memcpy(value.data(), s.take(value.size()), value.size());
      } else {
        for (auto& element : value) binary_walker<typename T::value_type>::read(s, element);
      }
    } else if constexpr (PlainRecord<T>) {
      constexpr std::size_t size = fixed_size<T>();
      static_assert(size != 0, "a plain record holds only fixed-size fields");
      // One fixed-size step: a short block fails with the bare read-past-end text.
      if (s.remaining() < size) throw std::runtime_error(kReadPastEndText);
      if constexpr (quorvex::field_count_v<T> == 0) {
        s.take(1);
      } else {
        for_each_field<T>([&](const auto& f) {
          using V = typename std::remove_cvref_t<decltype(f)>::value_type;
          binary_walker<V>::read(s, value.*(f.member));
        });
      }
    } else if constexpr (Record<T>) {
      serializer::read_object(s, value);
    } else {
      static_assert(always_false_v<T>, "type has no binary wire form");
    }
  }

  static void write(write_stream& s, const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
      s.put(value ? 1 : 0);
    } else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
      s.put_le(value);
    } else if constexpr (std::is_same_v<T, std::string>) {
      // Cut at an embedded 0 byte: the reader stops there, and the bytes after it would be
      // taken for the fields that follow.
      const void* zero = std::memchr(value.data(), 0, value.size());
      const std::size_t n = zero ? static_cast<const char*>(zero) - value.data() : value.size();
      s.append(value.data(), n);
      s.put(0);
    } else if constexpr (std::is_same_v<T, counted_string>) {
      s.put_le(static_cast<std::uint32_t>(value.size()));
      s.append(value.data(), value.size());
      s.put(0);
    } else if constexpr (is_vector_v<T>) {
      using E = typename T::value_type;
      s.put_le(static_cast<std::uint32_t>(value.size()));
      if constexpr (std::is_same_v<E, std::uint8_t>) {
        s.append(value.data(), value.size());
      } else {
        for (const auto& element : value) binary_walker<E>::write(s, element);
      }
    } else if constexpr (is_optional_v<T>) {
      if (value.has_value()) {
        s.put(1);
        binary_walker<typename T::value_type>::write(s, *value);
      } else {
        s.put(0);
      }
    } else if constexpr (is_std_array_v<T>) {
      if constexpr (std::is_same_v<typename T::value_type, std::uint8_t>) {
        s.append(value.data(), value.size());
      } else {
        for (const auto& element : value) binary_walker<typename T::value_type>::write(s, element);
      }
    } else if constexpr (PlainRecord<T>) {
      if constexpr (quorvex::field_count_v<T> == 0) {
        s.put(0);
      } else {
        for_each_field<T>([&](const auto& f) {
          using V = typename std::remove_cvref_t<decltype(f)>::value_type;
          binary_walker<V>::write(s, value.*(f.member));
        });
      }
    } else if constexpr (Record<T>) {
      serializer::write_object(s, value);
    } else {
      static_assert(always_false_v<T>, "type has no binary wire form");
    }
  }
};

namespace detail {
std::string field_error(const char* operation, std::string_view type_name, std::string_view field,
                        const char* inner);
}  // namespace detail

template <Record T>
void serializer::read_object(read_stream& stream, T& record) {
  for_each_field<T>([&](const auto& f) {
    using V = typename std::remove_cvref_t<decltype(f)>::value_type;
    try {
      auto& value = record.*(f.member);
      binary_walker<V>::read(stream, value);
      if constexpr (std::remove_cvref_t<decltype(f)>::constrained) {
        if (!f.constraint(value)) throw std::runtime_error(kConstraintText);
      }
    } catch (const std::exception& e) {
      throw std::runtime_error(detail::field_error("read_object", T::type_name, f.name, e.what()));
    } catch (...) {
      throw std::runtime_error(detail::field_error("read_object", T::type_name, f.name, nullptr));
    }
  });
}

template <Record T>
void serializer::write_object(write_stream& stream, const T& record) {
  for_each_field<T>([&](const auto& f) {
    using V = typename std::remove_cvref_t<decltype(f)>::value_type;
    try {
      binary_walker<V>::write(stream, record.*(f.member));
    } catch (const std::exception& e) {
      throw std::runtime_error(detail::field_error("write_object", T::type_name, f.name, e.what()));
    } catch (...) {
      throw std::runtime_error(detail::field_error("write_object", T::type_name, f.name, nullptr));
    }
  });
}

template <class T>
T read_stream::read() {
  static_assert(fixed_size<T>() != 0, "read<T>() takes fixed-size types");
  T value{};
  binary_walker<T>::read(*this, value);
  return value;
}

template <class T>
void write_stream::write(const T& value) {
  binary_walker<T>::write(*this, value);
}

// Reads a whole value (a packet body, a record) from the stream's position.
template <class T>
T read(read_stream& stream) {
  T value{};
  binary_walker<T>::read(stream, value);
  return value;
}

// The bytes of one value, as a packet body is written.
template <class T>
std::vector<std::uint8_t> to_bytes(const T& value) {
  write_stream s;
  s.write(value);
  return s.take();
}

// Reads one value from bytes; trailing bytes are ignored, as for a packet body.
template <class T>
T from_bytes(std::span<const std::uint8_t> bytes) {
  read_stream s(bytes);
  return read<T>(s);
}

}  // namespace quorvex
