#pragma once
// Every bound of the administrators' commands in one place.
#include <cstddef>

namespace vek::server {

// Names one reply line of /alts or /ban lists at most, then how many more there are: an identity on
// crowded shared addresses holds tens of thousands of names, which as one chat line would be
// hundreds of kilobytes; fifty names of at most 64 bytes are some 3 KiB, read at a glance.
inline constexpr std::size_t kMaxRepliedNames = 50;

}  // namespace vek::server
