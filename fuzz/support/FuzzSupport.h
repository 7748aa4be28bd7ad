#pragma once
// What every fuzz target shares: the check that turns a broken property into a crash report,
// the tests that tell a decoder's documented refusal from a fault, and the seed inputs.
//
// A target is one file fuzz/<Name>.cpp that defines LLVMFuzzerTestOneInput and vek::fuzz::Seeds().
// `<Name> --write-seeds=<dir>` writes the seeds into <dir> and exits (scripts/fuzz --seeds).
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace vek::fuzz {

using Bytes = std::vector<std::uint8_t>;

struct Seed {
  std::string name;  // the file name in the corpus folder
  Bytes bytes;
};

// The target's seed inputs, built with the project's own encoders.
std::vector<Seed> Seeds();

// Prints what broke and aborts, so that libFuzzer keeps the input as a crash.
[[noreturn]] void Fault(std::string_view what);

inline void Expect(bool ok, std::string_view what) {
  if (!ok) Fault(what);
}

// The text of the innermost error in a chain of record errors ("... caught exception - <inner>").
std::string_view InnermostError(std::string_view what);

// A binary decoder's refusal: a std::runtime_error whose innermost text is the read-past-end,
// container-size or constraint text. Anything else (a wrapped bad_alloc, a length_error, an
// unknown exception) is a fault.
bool IsBinaryRefusal(const std::exception& e);

// A JSON reader's refusal: the JSON library's own error, or a std::runtime_error whose innermost
// text is the JSON library's error or an enumeration name lookup failure.
bool IsJsonRefusal(const std::exception& e);

// Faults unless the exception is a refusal of the given kind.
void ExpectBinaryRefusal(const std::exception& e);
void ExpectJsonRefusal(const std::exception& e);

inline Bytes ToBytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

}  // namespace vek::fuzz
