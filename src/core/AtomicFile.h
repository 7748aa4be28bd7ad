#pragma once
// Replacing a file so that a reader (or the next start after a crash) sees either the old
// content or the new one, never a truncated mix.
#include <string>
#include <string_view>

namespace vek {

// Writes content to a temporary file beside path and renames it over path, the only step that
// publishes. A new file is readable and writable by its owner only; a replaced file keeps its
// owner, group and permission bits, and is left alone when they cannot be kept. A file the
// process may not write is left alone, as plain writing would.
// Returns false, with path untouched and no temporary file left, when any step fails.
bool ReplaceFileAtomically(const std::string& path, std::string_view content);

}  // namespace vek
