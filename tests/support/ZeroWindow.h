#pragma once
// A test client that stopped reading while the server flooded it has had its TCP window shut; once
// it reads on, the server's kernel resumes sending at its next zero-window probe, and those probes
// back off to two minutes apart. Such a reader waits for its next packet longer than that: the
// flow may pause that long, even in the middle of a frame.
#include <chrono>

namespace vek::test {

inline constexpr std::chrono::seconds kZeroWindowProbeWait{150};

}  // namespace vek::test
