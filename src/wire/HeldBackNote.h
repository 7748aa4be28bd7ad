#pragma once
// How a log line let through by its budget names the lines like it that were held back before it:
// one spelling for every budgeted line of the server, whichever layer writes it.
#include <cstddef>
#include <string>

namespace vek {

// " (N similar lines held back)", or nothing when none were.
std::string HeldBackNote(std::size_t held_back);

}  // namespace vek
