/*
 * Shared support for the fuzz targets: it reports broken properties, sorts decoder refusals from
 * faults, and writes seed files. Fault prints a marked line and aborts, and the Expect helpers
 * call it. The refusal tests take the innermost text of a chained error message and compare it
 * with the decoders' fixed refusal texts. LLVMFuzzerInitialize looks for --write-seeds= before
 * libFuzzer parses its own flags; when found, it writes every Seeds() entry as a file and exits
 * with WriteSeeds' status.
 */
#include "support/FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <typeinfo>

#include "wire/WireErrors.h"

namespace vek::fuzz {

namespace {

// This is the separator a wrapped error puts before the text it caught. InnermostError splits at
// its last occurrence.
constexpr std::string_view kCaught = " caught exception - ";
constexpr std::string_view kWriteSeedsFlag = "--write-seeds=";

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

int WriteSeeds(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  const auto seeds = Seeds();
  for (const auto& seed : seeds) {
    // Truncating means a rerun replaces a seed file whole, with no tail left over from a longer
    // earlier version.
    std::ofstream out(folder / seed.name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(seed.bytes.data()),
              static_cast<std::streamsize>(seed.bytes.size()));
    // The stream is checked after writing, so a failed open or write both land here. The first
    // failure stops with status 1, and files already written stay.
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", (folder / seed.name).c_str());
      return 1;
    }
  }
  std::printf("%zu seeds written to %s\n", seeds.size(), folder.c_str());
  return 0;
}

}  // namespace

void Fault(std::string_view what) {
  std::fprintf(stderr, "==vek-fuzz== FAULT: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

// For "A caught exception - B caught exception - read past end" this gives "read past end". Text
// without the separator is returned whole.
std::string_view InnermostError(std::string_view what) {
  const auto at = what.rfind(kCaught);
  return at == std::string_view::npos ? what : what.substr(at + kCaught.size());
}

bool IsBinaryRefusal(const std::exception& e) {
  // This is an exact type match, so an exception derived from std::runtime_error is never a binary
  // refusal.
  if (typeid(e) != typeid(std::runtime_error)) return false;
  const std::string_view inner = InnermostError(e.what());
  return inner == quorvex::kReadPastEndText || inner == quorvex::kInvalidContainerSizeText ||
         inner == quorvex::kConstraintText;
}

bool IsJsonRefusal(const std::exception& e) {
  // dynamic_cast accepts every subclass of the JSON library's exception, such as its parse or type
  // errors.
  if (dynamic_cast<const nlohmann::json::exception*>(&e) != nullptr) return true;
  if (typeid(e) != typeid(std::runtime_error)) return false;
  const std::string_view inner = InnermostError(e.what());
  // These suffixes are the texts of a failed enumeration name lookup, with or without case
  // folding.
  return inner.starts_with("[json.exception.") ||
         EndsWith(inner, "::_from_string_nocase: invalid argument") ||
         EndsWith(inner, "::_from_string: invalid argument");
}

void ExpectBinaryRefusal(const std::exception& e) {
  if (!IsBinaryRefusal(e)) Fault(std::string("binary decoder failed outside its refusals: ") + e.what());
}

void ExpectJsonRefusal(const std::exception& e) {
  if (!IsJsonRefusal(e)) Fault(std::string("JSON reader failed outside its refusals: ") + e.what());
}

}  // namespace vek::fuzz

// Runs before libFuzzer reads its own flags, so the seed mode needs no flag of libFuzzer's.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  for (int i = 1; i < *argc; ++i) {
    const std::string_view arg = (*argv)[i];
    if (arg.starts_with(vek::fuzz::kWriteSeedsFlag)) {
      // The folder is the text after the '='. std::exit ends the process here, so the fuzzer never
      // starts in this mode.
      std::exit(vek::fuzz::WriteSeeds(std::string(arg.substr(vek::fuzz::kWriteSeedsFlag.size()))));
    }
  }
  return 0;
}
