#pragma once
// One lighting cycle: keyframes over the day, sampled by interpolating between the two keyframes
// around a time of day. After the last keyframe the cycle runs on into the first.
#include <utility>
#include <vector>

#include "wire/packets/time.h"
#include "world/TimeCyclePack.h"

namespace vek::server {

// The two keyframes to interpolate between at a time of day.
struct MixPair {
  const LightingKeyframe* from = nullptr;
  const LightingKeyframe* to = nullptr;
};

// Every value (1 - f) * a + f * b, in single precision.
packets::time::LightingFrame BlendFrames(const packets::time::LightingFrame& a,
                                         const packets::time::LightingFrame& b, float f);

class LightningCycle {
 public:
  LightningCycle() = default;
  explicit LightningCycle(std::vector<LightingKeyframe> keyframes) : keyframes_(std::move(keyframes)) {}

  const std::vector<LightingKeyframe>& Keyframes() const { return keyframes_; }

  // Raises for a time outside 0..1 and for a cycle without keyframes.
  MixPair GetMixPair(float t) const;
  // The lighting at time t; raises as GetMixPair does.
  packets::time::LightingFrame Sample(float t) const;

 private:
  std::vector<LightingKeyframe> keyframes_;
};

}  // namespace vek::server
