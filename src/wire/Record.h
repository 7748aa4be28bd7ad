#pragma once
// The one declaration of a record: its type-name text and its ordered fields. The binary
// encoding (quorvex), the JSON encoding (vyjson) and both encodings' error texts are all
// derived from it, so a record never gets hand-written read or write code.
//
//   struct ChatMessage {
//     std::string message;
//     static constexpr std::string_view type_name = "vek::packets::chat::ChatMessage";
//     static constexpr auto fields() {
//       return quorvex::fields(quorvex::field("message", &ChatMessage::message, quorvex::length(1, 512)));
//     }
//   };
//
// A record that also declares `static constexpr bool plain = true;` is a plain block: every
// field has a fixed size and the whole block is read in one fixed-size step (see Quorvex.h).
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace quorvex {

// A text carried as a u32 byte count, the bytes and one closing byte. The same value as a
// std::string (which travels zero-terminated), but its own type so that the wire form follows
// from the declaration.
struct counted_string : std::string {
  using std::string::string;
  counted_string() = default;
  counted_string(const std::string& s) : std::string(s) {}
  counted_string(std::string&& s) : std::string(std::move(s)) {}
  counted_string(std::string_view s) : std::string(s) {}
};

template <class T>
inline constexpr bool is_optional_v = false;
template <class T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

template <class T>
inline constexpr bool is_vector_v = false;
template <class T, class A>
inline constexpr bool is_vector_v<std::vector<T, A>> = true;

template <class T>
inline constexpr bool is_std_array_v = false;
template <class T, std::size_t N>
inline constexpr bool is_std_array_v<std::array<T, N>> = true;

template <class T>
concept Record = requires {
  { T::type_name } -> std::convertible_to<std::string_view>;
  T::fields();
};

template <class T>
concept PlainRecord = Record<T> && requires {
  requires T::plain;
};

// No check on the value read.
struct no_constraint {
  template <class T>
  constexpr bool operator()(const T&) const {
    return true;
  }
};

// Byte or element count of a string or list, inclusive bounds; an optional passes when absent.
struct length {
  std::size_t min;
  std::size_t max;
  constexpr length(std::size_t min_, std::size_t max_) : min(min_), max(max_) {}

  template <class T>
  constexpr bool operator()(const T& value) const {
    if constexpr (is_optional_v<T>) {
      return !value.has_value() || (*this)(*value);
    } else {
      return value.size() >= min && value.size() <= max;
    }
  }
};

template <class Rec, class T, class Constraint = no_constraint>
struct field {
  using record_type = Rec;
  using value_type = T;
  static constexpr bool constrained = !std::is_same_v<Constraint, no_constraint>;

  std::string_view name;
  T Rec::*member;
  Constraint constraint{};

  constexpr field(std::string_view name_, T Rec::*member_, Constraint constraint_ = {})
      : name(name_), member(member_), constraint(constraint_) {}
};

// A record's fields in declaration order. Not a std::tuple: every file that touches a record
// compiles its field list, and a tuple's constrained constructors cost more to compile than the
// list is worth.
template <std::size_t I, class F>
struct field_slot {
  F field;
};

template <class Indices, class... F>
struct field_slots;

template <std::size_t... I, class... F>
struct field_slots<std::index_sequence<I...>, F...> : field_slot<I, F>... {
  constexpr explicit field_slots(F... f) : field_slot<I, F>{f}... {}

  template <class Fn>
  constexpr void each(Fn&& fn) const {
    (fn(static_cast<const field_slot<I, F>&>(*this).field), ...);
  }
};

template <class... F>
struct field_list : field_slots<std::index_sequence_for<F...>, F...> {
  static constexpr std::size_t size = sizeof...(F);
  using field_slots<std::index_sequence_for<F...>, F...>::field_slots;
};

template <class... F>
constexpr field_list<F...> fields(F... f) {
  return field_list<F...>(f...);
}

// Calls fn(field) for every field of Rec, in declaration order.
template <Record Rec, class Fn>
constexpr void for_each_field(Fn&& fn) {
  Rec::fields().each(fn);
}

// The number of fields Rec declares.
template <Record Rec>
inline constexpr std::size_t field_count_v = decltype(Rec::fields())::size;

// Wire size of a type with a fixed size (numbers, enumerations, bool, fixed arrays of those,
// plain blocks); 0 for everything else.
template <class T>
constexpr std::size_t fixed_size() {
  if constexpr (std::is_same_v<T, bool>) {
    return 1;
  } else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
    return sizeof(T);
  } else if constexpr (is_std_array_v<T>) {
    return std::tuple_size_v<T> * fixed_size<typename T::value_type>();
  } else if constexpr (PlainRecord<T>) {
    std::size_t total = 0;
    bool all_fixed = true;
    for_each_field<T>([&](const auto& f) {
      using V = typename std::remove_cvref_t<decltype(f)>::value_type;
      constexpr std::size_t size = fixed_size<V>();
      all_fixed = all_fixed && size != 0;
      total += size;
    });
    if (!all_fixed) return 0;
    // A plain record without members still takes one byte.
    return total == 0 ? 1 : total;
  } else {
    return 0;
  }
}

}  // namespace quorvex
