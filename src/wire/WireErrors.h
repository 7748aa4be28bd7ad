#pragma once
// The error texts of the binary encoding; peers and logs see them as they are.
namespace quorvex {

inline constexpr const char* kReadPastEndText =
    "quorvex::read_stream.read<T>() => Can't read past the end of the stream";
inline constexpr const char* kInvalidContainerSizeText =
    "quorvex::binary_walker<Stream, sp_container<T>>.read() => Invalid container size...";
inline constexpr const char* kConstraintText = "Constraint not satisfied";

}  // namespace quorvex
