#pragma once
// A time-cycle pack file: named lighting cycles, each a list of keyframes over the day. Every key
// is required; a colour is a list of four numbers and a vector a list of three (further numbers
// are read and dropped, missing ones stay 0).
#include <string>
#include <string_view>
#include <vector>

#include "wire/Record.h"
#include "wire/packets/time.h"

namespace vek::server {

struct LightingKeyframe {
  float key_pos = 0;  // where in the day, 0..1
  packets::time::LightingFrame lighting;

  static constexpr std::string_view type_name = "vek::server::LightingKeyframe";
  static constexpr auto fields() {
    return quorvex::fields(quorvex::field("key_pos", &LightingKeyframe::key_pos),
                           quorvex::field("lighting", &LightingKeyframe::lighting));
  }
};

struct TimeCycleRecord {
  std::string name;
  std::vector<LightingKeyframe> frames;  // in file order, not checked

  static constexpr std::string_view type_name = "vek::server::TimeCycleRecord";
  static constexpr auto fields() {
    return quorvex::fields(quorvex::field("name", &TimeCycleRecord::name),
                           quorvex::field("frames", &TimeCycleRecord::frames));
  }
};

struct TimeCyclePack {
  std::string name;  // prefixes its cycles' names, "pack.cycle"; empty for none
  std::vector<TimeCycleRecord> cycles;

  static constexpr std::string_view type_name = "vek::server::TimeCyclePack";
  static constexpr auto fields() {
    return quorvex::fields(quorvex::field("name", &TimeCyclePack::name),
                           quorvex::field("cycles", &TimeCyclePack::cycles));
  }
};

}  // namespace vek::server
