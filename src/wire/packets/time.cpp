#include "wire/packets/time.h"

#include <cmath>

namespace vek::packets::time {

namespace {

float FractionOfDay(float t) {
  if (!std::isfinite(t)) return 0.0f;
  float f = t - std::floor(t);
  // A tiny negative value rounds up to exactly 1 after the subtraction.
  if (f >= 1.0f || f < 0.0f) f = 0.0f;
  return f;
}

}  // namespace

TimesyncPacket BuildTimesyncPacket(float time_of_day, const LightingFrame& frame) {
  TimesyncPacket packet;
  packet.time_of_day = FractionOfDay(time_of_day);
  packet.frame = frame;
  packet.frame.FogDistanceScale *= 0.5f;
  return packet;
}

}  // namespace vek::packets::time
