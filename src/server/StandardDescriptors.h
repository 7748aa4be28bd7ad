#pragma once
// A program started with its standard descriptors closed (`vek-server >&- 2>&-`, as some
// supervisors and nohup set-ups start it) would hand them to the first files it opens: its lock
// files, and the console lines would then be written into them.

namespace vek::server {

// Puts /dev/null on each of descriptors 0, 1 and 2 that is closed. Call it before anything opens a
// file. False when one of them stays closed (no /dev/null to open).
bool OpenClosedStandardDescriptors();

}  // namespace vek::server
