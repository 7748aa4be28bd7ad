/*
 * Samples a lighting cycle by finding the two keyframes around a time of day and blending their
 * frames value by value. GetMixPair checks the time and picks the pair, wrapping from the last
 * keyframe to the first. Sample turns the gap between the pair into a blend factor and calls
 * BlendFrames.
 */
#include "world/LightningCycle.h"

#include <array>
#include <bit>
#include <stdexcept>

#include <fmt/format.h>

namespace vek::server {

namespace {

using FrameFloats = std::array<float, sizeof(packets::time::LightingFrame) / sizeof(float)>;
static_assert(sizeof(FrameFloats) == sizeof(packets::time::LightingFrame), "a frame is floats only");

}  // namespace

packets::time::LightingFrame BlendFrames(const packets::time::LightingFrame& a,
                                         const packets::time::LightingFrame& b, float f) {
  const auto from = std::bit_cast<FrameFloats>(a);
  const auto to = std::bit_cast<FrameFloats>(b);
  FrameFloats mixed{};
  for (std::size_t i = 0; i < mixed.size(); ++i) mixed[i] = (1.0f - f) * from[i] + f * to[i];
  return std::bit_cast<packets::time::LightingFrame>(mixed);
}

MixPair LightningCycle::GetMixPair(float t) const {
  // Written as a negation so that NaN, which fails every comparison, is refused too.
  if (!(t >= 0.0f && t <= 1.0f)) {
    throw std::runtime_error(
        fmt::format("vek::LightningCycle.GetMixPair => TOD value {} is not within the 0..1 range", t));
  }
  if (keyframes_.empty()) {
    throw std::runtime_error(
        "vek::LightningCycle.GetMixPair => GetMixPair called before adding any keyframes");
  }
  const std::size_t n = keyframes_.size();
  if (n == 1) return {&keyframes_[0], &keyframes_[0]};
  std::size_t i = 0;
  while (i < n - 1 && t >= keyframes_[i + 1].key_pos) ++i;
  return {&keyframes_[i], &keyframes_[(i + 1) % n]};
}

packets::time::LightingFrame LightningCycle::Sample(float t) const {
  const MixPair pair = GetMixPair(t);
  if (pair.from == pair.to && keyframes_.size() == 1) return pair.from->lighting;
  float d = pair.to->key_pos - pair.from->key_pos;
  // Across the wrap the gap is negative: keyframes at 0.25 and 0.75 with t = 0.9 give d = -0.5 + 1
  // = 0.5 and f = (0.9 - 0.75) / 0.5 = 0.3.
  if (d < 0.0f) d += 1.0f;
  const float f = (t - pair.from->key_pos) / d;
  return BlendFrames(pair.from->lighting, pair.to->lighting, f);
}

}  // namespace vek::server
