#pragma once
// The test transport set up as the server's own is: its connections are numbered and listed by a
// network service, and a connection whose stream fails ends, when asked, through that service's
// one end road (so the others hear of it).
#include <memory>

#include "testclient/TestServer.h"

namespace rivo {
class HandlerSystem;
}  // namespace rivo

namespace vek::server {
class NetworkService;
}  // namespace vek::server

namespace vek::test {

enum class TransportEnd { Silent, ThroughNetwork };

testclient::TestServerOptions NetworkTransportOptions(const std::shared_ptr<server::NetworkService>& network,
                                                      std::shared_ptr<const rivo::HandlerSystem> handlers,
                                                      TransportEnd end = TransportEnd::Silent);

}  // namespace vek::test
