#pragma once
// The JSON encoding of records: one object member per declared field, keyed by the field's
// name. Every field is required on reading; members that match no field are ignored.
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "wire/EnumTable.h"
#include "wire/Record.h"

namespace vyjson {

using json = nlohmann::json;

// nlohmann's parser and writer are compiled once, in Vyjson.cpp, rather than in every file that
// reads or writes a document, where they were the costliest code to compile.
// One whole document, throwing json::parse_error as json::parse does.
json parse(std::string_view text);
// The same, giving a discarded value (is_discarded()) in place of the error.
json parse_or_discarded(std::string_view text);
// The text json::dump gives with the same arguments, without escaping what is not ASCII.
std::string dump(const json& document, int indent = -1,
                 json::error_handler_t invalid_utf8 = json::error_handler_t::strict);

template <class>
inline constexpr bool always_false_v = false;

// A floating value into an integer: truncated toward zero, and clamped to the integer's range
// (NaN gives 0) where a plain cast would be undefined.
template <class T>
T saturating_cast(double d) {
  if (std::isnan(d)) return T{0};
  constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
  if (d <= lo) return std::numeric_limits<T>::min();
  if (d >= hi) return std::numeric_limits<T>::max();
  return static_cast<T>(d);
}

// Any JSON number, or true/false as 1/0, into an integer or float member. Anything else fails
// with the library's own "type must be number" text.
template <class T>
T number_from_json(const json& j) {
  if (j.is_boolean()) return static_cast<T>(j.get<bool>() ? 1 : 0);
  if constexpr (std::is_integral_v<T>) {
    if (j.is_number_float()) return saturating_cast<T>(j.get<double>());
    if (j.is_number_unsigned()) return static_cast<T>(j.get<std::uint64_t>());
    if (j.is_number_integer()) return static_cast<T>(j.get<std::int64_t>());
  } else {
    // A number beyond the member's range is clamped to its largest finite value: an infinity
    // would be written back as null, which no reader takes.
    if (j.is_number()) {
      const double d = j.get<double>();
      constexpr double max = static_cast<double>(std::numeric_limits<T>::max());
      return static_cast<T>(d > max ? max : d < -max ? -max : d);
    }
  }
  return static_cast<T>(j.get<double>());  // throws type_error 302 naming the type found
}

struct json_serializer {
  template <quorvex::Record T>
  static void read_object(const json& j, T& record);
  template <quorvex::Record T>
  static void write_object(json& j, const T& record);
};

template <class T>
void read_value(const json& j, T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    value = j.get<bool>();  // true or false only
  } else if constexpr (std::is_integral_v<T> || std::is_floating_point_v<T>) {
    value = number_from_json<T>(j);
  } else if constexpr (vek::NamedEnum<T>) {
    value = vek::enum_table<T>::_from_string_nocase(j.get<std::string>());
  } else if constexpr (std::is_enum_v<T>) {
    std::underlying_type_t<T> raw{};
    read_value(j, raw);
    value = static_cast<T>(raw);
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, quorvex::counted_string>) {
    value = j.get<std::string>();
  } else if constexpr (std::is_same_v<T, json>) {
    value = j;
  } else if constexpr (quorvex::is_vector_v<T>) {
    // null gives nothing, an array its elements, an object its member values in key order and
    // any other single value itself once.
    for (const auto& element : j) read_value(element, value.emplace_back());
  } else if constexpr (quorvex::is_std_array_v<T>) {
    // Walked like a list: the first elements fill the array, later ones are converted and
    // dropped, entries without an element keep their value.
    std::size_t i = 0;
    for (const auto& element : j) {
      if (i < value.size()) {
        read_value(element, value[i]);
      } else {
        typename T::value_type dropped{};
        read_value(element, dropped);
      }
      ++i;
    }
  } else if constexpr (quorvex::is_optional_v<T>) {
    if (j.is_null()) {
      value.reset();
    } else {
      read_value(j, value.emplace());
    }
  } else if constexpr (quorvex::Record<T>) {
    json_serializer::read_object(j, value);
  } else {
    static_assert(always_false_v<T>, "type has no JSON form");
  }
}

template <class T>
void write_value(json& j, const T& value) {
  if constexpr (std::is_same_v<T, bool> || std::is_integral_v<T>) {
    j = value;
  } else if constexpr (std::is_floating_point_v<T>) {
    j = static_cast<double>(value);
  } else if constexpr (vek::NamedEnum<T>) {
    const char* name = vek::enum_table<T>::_to_string(value);
    if (name == nullptr)
      throw std::runtime_error(vek::enum_table<T>::table().enum_name() + ": value has no name");
    j = name;
  } else if constexpr (std::is_enum_v<T>) {
    j = static_cast<std::underlying_type_t<T>>(value);
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, quorvex::counted_string>) {
    j = static_cast<const std::string&>(value);
  } else if constexpr (std::is_same_v<T, json>) {
    j = value;
  } else if constexpr (quorvex::is_vector_v<T> || quorvex::is_std_array_v<T>) {
    // An empty list stays null.
    j = nullptr;
    for (const auto& element : value) {
      json item;
      write_value(item, element);
      j.push_back(std::move(item));
    }
  } else if constexpr (quorvex::is_optional_v<T>) {
    if (value.has_value()) {
      write_value(j, *value);
    } else {
      j = nullptr;
    }
  } else if constexpr (quorvex::Record<T>) {
    json_serializer::write_object(j, value);
  } else {
    static_assert(always_false_v<T>, "type has no JSON form");
  }
}

namespace detail {
std::string field_error(const char* operation, std::string_view key, const char* inner);
}  // namespace detail

template <quorvex::Record T>
void json_serializer::read_object(const json& j, T& record) {
  quorvex::for_each_field<T>([&](const auto& f) {
    try {
      // at() fails on a value that is not an object and on a missing key.
      read_value(j.at(std::string(f.name)), record.*(f.member));
    } catch (const std::exception& e) {
      throw std::runtime_error(detail::field_error("read_object", f.name, e.what()));
    } catch (...) {
      throw std::runtime_error(detail::field_error("read_object", f.name, nullptr));
    }
  });
}

template <quorvex::Record T>
void json_serializer::write_object(json& j, const T& record) {
  quorvex::for_each_field<T>([&](const auto& f) {
    try {
      // Each key is written afresh, so writing twice into one object leaves one member per key.
      json& member = j[std::string(f.name)];
      member = nullptr;
      write_value(member, record.*(f.member));
    } catch (const std::exception& e) {
      throw std::runtime_error(detail::field_error("write_object", f.name, e.what()));
    } catch (...) {
      throw std::runtime_error(detail::field_error("write_object", f.name, nullptr));
    }
  });
}

// A record from a JSON value, every field required.
template <quorvex::Record T>
T from_json(const json& j) {
  T record{};
  json_serializer::read_object(j, record);
  return record;
}

// A record as a JSON object (members in byte order of their keys).
template <quorvex::Record T>
json to_json(const T& record) {
  json j;
  json_serializer::write_object(j, record);
  return j;
}

}  // namespace vyjson

// The JSON library's own conversions of a record (j.get<T>(), j = record, records inside
// lists) go through the same field walk.
namespace nlohmann {
template <class T>
requires quorvex::Record<T>
struct adl_serializer<T, void> {
  static void from_json(const json& j, T& record) { vyjson::json_serializer::read_object(j, record); }
  static void to_json(json& j, const T& record) { vyjson::json_serializer::write_object(j, record); }
};
}  // namespace nlohmann
