#pragma once
// Enumerations that are read from or written as text keep their names in one list, in value
// order (values count from 0), and convert between names and values.
//
//   VEK_NAMED_ENUM(BanType, Username, IPAddress, HWID, ChatMute)
//   vek::enum_table<BanType>::_from_string("HWID")  -> BanType::HWID
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vek {

struct enum_declaration {
  const char* name;       // the enumeration's own name, used in the error texts
  const char* raw_names;  // the enumerators as declared, comma-separated
};

// The parsed names of one enumeration; built once, read-only afterwards.
class enum_names {
 public:
  enum_names(std::string_view enum_name, std::string_view raw_names);

  std::size_t size() const { return names_.size(); }
  const std::string& enum_name() const { return enum_name_; }
  // Name of the enumerator at index, or nullptr when there is none.
  const char* name_at(std::int64_t index) const;
  const std::vector<std::string>& names() const { return names_; }
  // Index of the first name that matches, exactly or with ASCII letters folded; throws
  // "<Enum>::_from_string: invalid argument" (or "_from_string_nocase") when none does.
  std::size_t index_of(std::string_view text, bool ignore_case) const;

 private:
  std::string enum_name_;
  std::vector<std::string> names_;
};

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires(E e) {
  { vek_enum_declaration(e) } -> std::same_as<enum_declaration>;
};

template <NamedEnum E>
struct enum_table {
  static const enum_names& table() {
    static const enum_names names(vek_enum_declaration(E{}).name, vek_enum_declaration(E{}).raw_names);
    return names;
  }
  static std::size_t _size() { return table().size(); }
  static const std::vector<E>& _values() {
    static const std::vector<E> values = [] {
      std::vector<E> v;
      for (std::size_t i = 0; i < table().size(); ++i) v.push_back(static_cast<E>(i));
      return v;
    }();
    return values;
  }
  static const std::vector<std::string>& _names() { return table().names(); }
  // The value's name, or nullptr when the value is none of the enumeration's values.
  static const char* _to_string(E value) { return table().name_at(static_cast<std::int64_t>(value)); }
  static E _from_string(std::string_view text) { return static_cast<E>(table().index_of(text, false)); }
  static E _from_string_nocase(std::string_view text) { return static_cast<E>(table().index_of(text, true)); }
};

}  // namespace vek

// Declares `enum class Name : std::int32_t` with the given enumerators (no explicit values) and
// its name table, found by argument-dependent lookup from the enumeration's own namespace.
#define VEK_NAMED_ENUM(Name, ...)                                              \
  enum class Name : std::int32_t { __VA_ARGS__ };                              \
  [[maybe_unused]] inline ::vek::enum_declaration vek_enum_declaration(Name) { \
    return {#Name, #__VA_ARGS__};                                              \
  }
