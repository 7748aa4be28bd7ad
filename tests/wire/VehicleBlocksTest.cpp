// The fixed vehicle blocks: layout offsets, and every byte the server does not read kept as is.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "support/Bytes.h"
#include "wire/Quorvex.h"
#include "wire/SyncState.h"
#include "wire/VehicleCustomization.h"

namespace {
namespace vehicle_blocks_test {

using vek::test::Bytes;
using vek::test::PseudoRandomBytes;

// Returns a copy of bytes with value written over it from offset onward; the caller must keep
// offset plus the size of value within bytes, because std::copy writes past the end otherwise.
Bytes At(Bytes bytes, std::size_t offset, const Bytes& value) {
  std::copy(value.begin(), value.end(), bytes.begin() + offset);
  return bytes;
}

// Twenty seeds of 408 pseudo-random bytes each must decode and encode back to the same bytes, so
// every byte of the block survives a round trip, whether the server reads it or not.
TEST(VehicleBlocks, CustomizationRoundTripsEveryByte) {
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    const Bytes bytes = PseudoRandomBytes(408, seed);
    const auto block = quorvex::from_bytes<vek::VehicleCustomization>(bytes);
    EXPECT_EQ(quorvex::to_bytes(block), bytes) << "seed " << seed;
  }
}

// Each write lands on a zeroed 408-byte block, so each expectation ties one offset to one
// accessor. The word at 308 with bit 6 set (0x40) marks NOS as junkman but leaves Engine unmarked.
TEST(VehicleBlocks, CustomizationOffsets) {
  Bytes bytes(408, 0);
  bytes = At(bytes, 0, {0xFF, 0xFF});                // base part slot
  bytes = At(bytes, 304, {0x05, 0, 0, 0});           // NOS level
  bytes = At(bytes, 308, {0x40, 0, 0, 0});           // junkman bit 6
  bytes = At(bytes, 312, quorvex::to_bytes(1.5f));   // steering
  bytes = At(bytes, 336, quorvex::to_bytes(-2.0f));  // induction
  bytes = At(bytes, 400, {0x01, 0, 0, 0});           // preset
  const auto c = quorvex::from_bytes<vek::VehicleCustomization>(bytes);
  EXPECT_EQ(c.visual_parts[0], vek::kInvalidBasePart);
  EXPECT_EQ(c.PartLevel(vek::PerformancePartType::NOS), 5u);
  EXPECT_TRUE(c.HasJunkmanMarker(vek::PerformancePartType::NOS));
  EXPECT_FALSE(c.HasJunkmanMarker(vek::PerformancePartType::Engine));
  EXPECT_EQ(c.tuning.steering, 1.5f);
  EXPECT_EQ(c.tuning.induction, -2.0f);
  EXPECT_EQ(c.preset, 1u);
}

TEST(VehicleBlocks, SyncStateLayoutAndRelayedBytes) {
  Bytes bytes = PseudoRandomBytes(52, 7);
  // A signalling NaN in the position must still travel bit for bit.
  bytes = At(bytes, 8, {0x01, 0x00, 0x80, 0x7F});
  // The position is stored as z, x, y: offset 8 holds the NaN that is read back as z, and offsets
  // 12 and 16 hold x and y.
  bytes = At(bytes, 12, quorvex::to_bytes(10.0f));  // x
  bytes = At(bytes, 16, quorvex::to_bytes(20.0f));  // y
  // Offsets 20 to 32 hold three floats whose length Speed() returns: sqrt(3*3 + 4*4 + 0*0) = 5.
  bytes = At(bytes, 20, quorvex::to_bytes(3.0f));
  bytes = At(bytes, 24, quorvex::to_bytes(4.0f));
  bytes = At(bytes, 28, quorvex::to_bytes(0.0f));
  // The word at offset 48 is the flags word, and this value has the kSyncFlagOtherLobby bit set.
  bytes = At(bytes, 48, {0x09, 0, 0, 0});
  const auto s = quorvex::from_bytes<vek::SyncState>(bytes);
  EXPECT_EQ(quorvex::to_bytes(s), bytes);
  EXPECT_TRUE(std::isnan(s.WorldPosition().z));
  EXPECT_EQ(s.WorldPosition().x, 10.0f);
  EXPECT_EQ(s.WorldPosition().y, 20.0f);
  EXPECT_FLOAT_EQ(s.Speed(), 5.0f);
  EXPECT_EQ(s.flags & vek::kSyncFlagOtherLobby, vek::kSyncFlagOtherLobby);

  // Writing keeps the same order: position (1, 2, 3) lands at offsets 8 to 20 as 3, 1, 2.
  vek::SyncState t;
  t.SetWorldPosition({1, 2, 3});
  const Bytes written = quorvex::to_bytes(t);
  EXPECT_EQ(vek::test::ToHex(Bytes(written.begin() + 8, written.begin() + 20)),
            vek::test::ToHex(quorvex::to_bytes(std::array<float, 3>{3, 1, 2})));
}

// 407 bytes is one byte short of the block. A plain block's error is the stream's own text, with
// no field prefix around it.
TEST(VehicleBlocks, ShortBlockFailsBare) {
  try {
    (void)quorvex::from_bytes<vek::VehicleCustomization>(Bytes(407, 0));
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "quorvex::read_stream.read<T>() => Can't read past the end of the stream");
  }
}

// Indexes 0 to 6 name the part types and 7 is "Max". Index 8, or anything larger such as 1000,
// gives an empty name.
TEST(VehicleBlocks, PerformancePartTypeNames) {
  const std::vector<std::string> expected = {
      "Tires", "Brakes", "Chassis", "Transmission", "Engine", "Induction", "NOS", "Max", ""};
  for (std::uint32_t i = 0; i < expected.size(); ++i) EXPECT_EQ(vek::PerformancePartTypeName(i), expected[i]);
  EXPECT_EQ(vek::PerformancePartTypeName(1000u), "");
}

// The bound is -1 to 1 with both edges included. Infinities and NaN must be refused, and NaN must
// be refused even though it fails both the greater-than-1 and less-than-minus-1 comparisons.
TEST(VehicleBlocks, TuningBoundTakesItsEdgesAndRefusesWhatIsNotANumber) {
  const struct {
    float value;
    bool within;
  } cases[] = {{0.0f, true},      {1.0f, true},      {-1.0f, true},      {1.0001f, false},
               {-1.0001f, false}, {INFINITY, false}, {-INFINITY, false}, {NAN, false}};
  for (const auto& c : cases) EXPECT_EQ(vek::WithinTuningBound(c.value), c.within) << c.value;
}

}  // namespace vehicle_blocks_test
}  // namespace
