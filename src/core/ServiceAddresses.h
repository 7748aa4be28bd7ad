#pragma once
// Where the server reaches each backend service is a host and a port, each in a setting of its own,
// and its credentials in another. A host setting that holds more (a URL, a key written into a path
// or a query, "user:password@") is refused when the file is read: the server would otherwise send
// it to a resolver and name it in every failure's log line.
#include "core/CoreServerConfig.h"

namespace vek {

// Throws std::runtime_error naming the first backend host setting that holds more than a host name
// or address (an empty one means no service and passes), saying what else it holds, where that
// belongs instead, and nothing of its text.
void CheckServiceAddresses(const server::CoreServerConfig& config);

}  // namespace vek
