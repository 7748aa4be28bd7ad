/*
 * Both do nothing here, as Linux sockets need no start-up.
 */
#include "core/Platform.h"

namespace vek::platform {

SocketLibrary::SocketLibrary() = default;
SocketLibrary::~SocketLibrary() = default;

}  // namespace vek::platform
