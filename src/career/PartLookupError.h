#pragma once
// The error text of a part-name lookup without an entry. Career clients have always been shown
// this text for a failed lookup and may compare it, so it stays word for word.
namespace vek::career {

inline constexpr const char* kPartLookupErrorText = "invalid unordered_map<K, T> key";

}  // namespace vek::career
