/*
 * Declares two float records, Vec3 and Vec4, whose fields() lists x, y, z (and w) in member order,
 * so both encodings walk them in that order; neither sets plain, so neither is read as one
 * fixed-size block.
 */
#pragma once
// Small vector records: a position (Vec3) and an RGBA colour or four-component value (Vec4).
#include <string_view>

#include "wire/Record.h"

namespace lm {

struct Vec3 {
  float x = 0;
  float y = 0;
  float z = 0;

  static constexpr std::string_view type_name = "lm::Vec3";
  static constexpr auto fields() {
    using quorvex::field;
    return quorvex::fields(field("x", &Vec3::x), field("y", &Vec3::y), field("z", &Vec3::z));
  }
  // Defaulted equality compares each float with ==, so a NaN component makes a vector unequal to
  // itself.
  friend bool operator==(const Vec3&, const Vec3&) = default;
};

struct Vec4 {
  float x = 0;
  float y = 0;
  float z = 0;
  float w = 0;

  static constexpr std::string_view type_name = "lm::Vec4";
  static constexpr auto fields() {
    using quorvex::field;
    return quorvex::fields(field("x", &Vec4::x), field("y", &Vec4::y), field("z", &Vec4::z),
                           field("w", &Vec4::w));
  }
  friend bool operator==(const Vec4&, const Vec4&) = default;
};

}  // namespace lm
