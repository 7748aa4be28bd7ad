#pragma once
// How one argument of a command is named, described, defaulted and converted from its token.
// Supported types: std::string, std::int32_t, std::uint32_t, float.
//
// Free text (a message, a reason) is a string argument that takes the rest of the line: typed
// without quotes, the value is the line as typed from its first word on, so no word of it is lost;
// typed in double quotes, it is the quoted text, and nothing may follow it.
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace vek::server {

// What a command tells about one of its arguments.
struct ChatCommandArgumentInfo {
  std::string name;
  std::string description;
  bool optional = false;
};

// Token conversions. Each raises on a token that is not a whole value of its type, with the text
// "bad lexical cast: source type value could not be interpreted as target". An unsigned token with
// a minus sign and a number beyond the type's range are refused rather than wrapped.
std::int32_t ParseInt32Token(std::string_view token);
std::uint32_t ParseUint32Token(std::string_view token);
float ParseFloatToken(std::string_view token);

// Marks a string argument as free text; only a command's last argument may be one.
struct RestOfLineText {};
inline constexpr RestOfLineText kRestOfLine{};

template <class T>
struct ChatCommandArgument {
  // A conversion of a command's own, stricter than the type's: it raises with the text the caller
  // is to hear.
  using Conversion = T (*)(std::string_view token);

  static_assert(std::is_same_v<T, std::string> || std::is_same_v<T, std::int32_t> ||
                    std::is_same_v<T, std::uint32_t> || std::is_same_v<T, float>,
                "a command argument is a string, a 32-bit integer or a float");

  // A required string argument.
  ChatCommandArgument(std::string name_, std::string description_) requires std::is_same_v<T, std::string>
      : name(std::move(name_)), description(std::move(description_)) {}
  // A required string argument that takes the rest of the line.
  ChatCommandArgument(std::string name_, std::string description_,
                      RestOfLineText) requires std::is_same_v<T, std::string>
      : name(std::move(name_)), description(std::move(description_)), rest_of_line(true) {}
  // An optional string argument with its default.
  ChatCommandArgument(std::string name_, std::string description_,
                      std::string default_text) requires std::is_same_v<T, std::string>
      : name(std::move(name_)),
        description(std::move(description_)),
        optional(true),
        default_value(std::move(default_text)) {}
  // A numeric argument; an optional one takes default_number when left out.
  ChatCommandArgument(std::string name_, std::string description_, bool optional_,
                      T default_number = T{}) requires(!std::is_same_v<T, std::string>)
      : name(std::move(name_)),
        description(std::move(description_)),
        optional(optional_),
        default_value(default_number) {}
  // A required numeric argument read by the command's own conversion.
  ChatCommandArgument(std::string name_, std::string description_,
                      Conversion conversion_) requires(!std::is_same_v<T, std::string>)
      : name(std::move(name_)), description(std::move(description_)), conversion(conversion_) {}

  T Parse(std::string_view token) const {
    if (conversion != nullptr) return conversion(token);
    if constexpr (std::is_same_v<T, std::string>) {
      return std::string(token);
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
      return ParseInt32Token(token);
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
      return ParseUint32Token(token);
    } else {
      return ParseFloatToken(token);
    }
  }

  ChatCommandArgumentInfo Info() const { return {name, description, optional}; }

  std::string name;
  std::string description;
  bool optional = false;
  T default_value{};
  Conversion conversion = nullptr;
  bool rest_of_line = false;
};

}  // namespace vek::server
