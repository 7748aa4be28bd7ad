/*
 * Holds the built-in speed traps and the function that turns a trap's values into its record id.
 * BuiltinSpeedtraps expands a fixed table of flags and positions into triggers that share one
 * radius, in the order clients number them. SpeedtrapId sums the scaled values in float
 * arithmetic, so a trap's id comes out the same on every run.
 */
#include "world/SpeedtrapTrigger.h"

#include <cmath>
#include <iterator>

namespace vek::server {

namespace {

// Every built-in trap has this radius.
constexpr float kBuiltinRadius = 10.0f;

// One row of the built-in table: a trap's flag and position, without name or radius.
struct TrapRow {
  std::uint8_t flag;
  float x;
  float y;
  float z;
};

}  // namespace

// With flag 1, x -2, y 3, z 0 and radius 10, s goes 256, 1024, 1024, 11264, 13312, and 13312 is
// returned; x and -x give the same id.
std::uint32_t SpeedtrapId(const SpeedtrapTrigger& trigger) {
  // volatile keeps every step a rounded 32-bit float, whatever the compiler would fuse or widen.
  volatile float s = std::fabs(trigger.x) * 128.0f;
  s = s + std::fabs(trigger.y) * 256.0f;
  s = s + std::fabs(trigger.z) * 512.0f;
  s = s + trigger.radius * 1024.0f;
  s = s + static_cast<float>(trigger.flag) * 2048.0f;
  // The conversion drops any fraction of the sum.
  return static_cast<std::uint32_t>(s);
}

// Built anew on each call from a table fixed at compile time. The order of kRows is the clients'
// trap numbering, so its rows must keep their order.
std::vector<SpeedtrapTrigger> BuiltinSpeedtraps() {
  static constexpr TrapRow kRows[] = {
      {1, 1410.6326f, -2303.296f, 142.09288f},  {1, 534.81244f, -2803.8867f, 175.81862f},
      {1, -262.75156f, -3095.9434f, 188.458f},  {1, 134.37732f, -2050.8125f, 220.83582f},
      {1, 1652.4055f, -1954.2523f, 145.60957f}, {0, 2627.3716f, -2118.1382f, 107.11952f},
      {1, 2132.6038f, -3095.9556f, 129.5753f},  {0, 1987.2006f, -4107.7124f, 192.54655f},
      {1, 2632.078f, -4345.224f, 264.11856f},   {0, 1063.8896f, -4108.76f, 199.58125f},
      {0, 812.5027f, -3596.3743f, 208.72458f},  {1, 903.4681f, -3513.1096f, 199.7662f},
      {1, 190.39381f, -3751.2053f, 188.9506f},  {1, 1325.2151f, -1401.1299f, 126.56522f},
      {1, 3622.646f, -2956.4705f, 11.142921f},  {1, 3644.2905f, -3584.1362f, 27.304401f},
      {1, 4120.3154f, -2710.8926f, 14.806921f}, {1, 3329.9705f, -1986.627f, 93.871376f},
      {1, 3146.7659f, -900.6551f, 48.863953f},  {1, 2737.8452f, -965.0588f, 87.04284f},
      {0, 2790.7495f, -414.8034f, 39.51322f},   {1, 3636.8518f, -704.28766f, -10.098626f},
      {0, 3388.1685f, -231.75075f, 12.866648f}, {0, 3166.196f, -328.92126f, 20.032396f},
      {1, 3786.528f, 303.28613f, 17.701729f},   {1, 3936.0042f, -284.0371f, 18.879284f},
      {1, 4587.8667f, -389.86285f, 24.468204f}, {0, 4640.0884f, -1270.8029f, 9.069889f},
      {1, 4144.5073f, -1313.6515f, 44.1465f},   {0, 3975.0312f, -1861.865f, 24.779259f},
      {1, 2544.1765f, -49.609596f, 104.6475f},  {0, 1968.3212f, -174.32721f, 87.60522f},
      {1, 1600.7745f, -528.93024f, 87.93869f},  {1, 1970.1903f, -739.65283f, 112.05722f},
      {0, 56.87565f, -3241.7107f, 188.59023f},  {1, 983.3146f, -562.3395f, 116.375626f},
      {1, 1365.0182f, -144.45096f, 106.60569f}, {1, 864.14813f, 50.49786f, 114.301704f},
      {1, 1505.013f, 527.07117f, 86.5994f},     {1, 1178.2496f, 393.15253f, 115.71127f},
      {1, 1807.0024f, 320.8794f, 91.697784f},   {1, 1720.043f, 663.58765f, 115.84605f},
      {0, 1049.6069f, 850.772f, 116.55906f},    {0, -994.1357f, -2627.9668f, 200.5246f},
      {0, 1098.6028f, -2361.1182f, 154.81294f}, {0, 1160.9935f, 104.361755f, 101.65453f},
      {0, 3930.2368f, 103.84538f, 12.841545f},  {0, 726.8984f, -244.87337f, 110.99549f},
      {1, 1850.2147f, -2248.1177f, 144.52751f}, {0, 1325.8934f, -2668.6821f, 162.50142f},
  };
  std::vector<SpeedtrapTrigger> traps;
  traps.reserve(std::size(kRows));
  // Built-in traps get an empty name and kBuiltinRadius, and that radius enters every id through
  // SpeedtrapId.
  for (const TrapRow& row : kRows) traps.push_back({"", row.flag, row.x, row.y, row.z, kBuiltinRadius});
  return traps;
}

}  // namespace vek::server
