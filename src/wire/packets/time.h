#pragma once
// The time of day and the lighting, pushed to every client.
#include <array>
#include <cstdint>
#include <string_view>

#include "wire/PacketType.h"
#include "wire/Record.h"

namespace vek::packets::time {

using Colour = std::array<float, 4>;   // x, y, z, w
using Vector3 = std::array<float, 3>;  // x, y, z

// The lighting values of one moment of a time cycle; the field names are the keys of the
// time-cycle pack files.
struct LightingFrame {
  Colour SpecularColour{};
  Colour DiffuseColour{};
  Colour AmbientColour{};
  Colour FogHazeColour{};
  Colour FixedFunctionSkyColour{};
  float FogDistanceScale = 0;
  float FogHazeColourScale = 0;
  float FogSkyColourScale = 0;
  float EnvSkyBrightness = 0;
  float CarSpecScale = 0;
  Vector3 UnknownVector{};
  Colour FogSkyColour{};
  float FogInLightScatter = 0;
  float FogSunFalloff = 0;

  static constexpr bool plain = true;
  static constexpr std::string_view type_name = "vek::packets::time::LightingFrame";
  static constexpr auto fields() {
    using quorvex::field;
    using T = LightingFrame;
    return quorvex::fields(
        field("SpecularColour", &T::SpecularColour), field("DiffuseColour", &T::DiffuseColour),
        field("AmbientColour", &T::AmbientColour), field("FogHazeColour", &T::FogHazeColour),
        field("FixedFunctionSkyColour", &T::FixedFunctionSkyColour),
        field("FogDistanceScale", &T::FogDistanceScale), field("FogHazeColourScale", &T::FogHazeColourScale),
        field("FogSkyColourScale", &T::FogSkyColourScale), field("EnvSkyBrightness", &T::EnvSkyBrightness),
        field("CarSpecScale", &T::CarSpecScale), field("UnknownVector", &T::UnknownVector),
        field("FogSkyColour", &T::FogSkyColour), field("FogInLightScatter", &T::FogInLightScatter),
        field("FogSunFalloff", &T::FogSunFalloff));
  }
  friend bool operator==(const LightingFrame&, const LightingFrame&) = default;
};
static_assert(quorvex::fixed_size<LightingFrame>() == 136);

// The fixed values are sent as they stand; their meaning is the client's.
struct TimesyncPacket {
  float fixed_one = 1.0f;
  std::uint32_t zero = 0;
  float time_of_day = 0;  // the fraction of the game day passed, 0 (inclusive) to 1 (exclusive)
  float fixed_four = 4.0f;
  float fixed_six = 6.0f;
  LightingFrame frame;

  static constexpr bool plain = true;
  static constexpr vek::PacketType packet_type = vek::PacketType::TimesyncPacket;
  static constexpr vek::Direction direction = vek::Direction::FromServer;
  static constexpr std::string_view type_name = "vek::packets::time::TimesyncPacket";
  static constexpr auto fields() {
    using quorvex::field;
    using T = TimesyncPacket;
    return quorvex::fields(field("fixed_one", &T::fixed_one), field("zero", &T::zero),
                           field("time_of_day", &T::time_of_day), field("fixed_four", &T::fixed_four),
                           field("fixed_six", &T::fixed_six), field("frame", &T::frame));
  }
  friend bool operator==(const TimesyncPacket&, const TimesyncPacket&) = default;
};
static_assert(quorvex::fixed_size<TimesyncPacket>() == 156);

// The packet for one moment: `frame` is the sampled lighting, sent with its FogDistanceScale
// halved. The time of day is brought into [0, 1) (a non-finite one gives 0).
TimesyncPacket BuildTimesyncPacket(float time_of_day, const LightingFrame& frame);

}  // namespace vek::packets::time
