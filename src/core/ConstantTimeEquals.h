#pragma once
#include <string_view>

namespace vek {

// Whether the two texts are equal, taking as long whatever the first difference: a secret
// compared this way cannot be guessed byte by byte from answer times. Only a length difference
// returns early; the lengths of what is compared here (digests) are no secret.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

}  // namespace vek
