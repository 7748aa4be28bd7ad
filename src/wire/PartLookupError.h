#pragma once
// The error text of a part-name lookup without an entry. It is the text another platform's
// standard library gives a failed map lookup; clients of the career see it, so it is kept.
namespace vek {

inline constexpr const char* kPartLookupErrorText = "invalid unordered_map<K, T> key";

}  // namespace vek
