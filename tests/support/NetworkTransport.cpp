/*
 * Builds test-server options that take connection ids, the registry and, when asked, connection
 * ends from the given network service.
 */
#include "support/NetworkTransport.h"

#include <string_view>
#include <utility>

#include "core/NetworkService.h"
#include "wire/rivo/DualConnection.h"
#include "wire/rivo/HandlerSystem.h"

namespace vek::test {

testclient::TestServerOptions NetworkTransportOptions(const std::shared_ptr<server::NetworkService>& network,
                                                      std::shared_ptr<const rivo::HandlerSystem> handlers,
                                                      TransportEnd end) {
  testclient::TestServerOptions options;
  options.handlers = std::move(handlers);
  options.registry = &network->Registry();
  // The lambda holds its own copy of the shared pointer, so the service lives as long as this
  // option is kept.
  options.next_id = [network] { return network->NextConnectionId(); };
  // Silent leaves on_end unset.
  if (end == TransportEnd::ThroughNetwork) {
    options.on_end = [network](rivo::DualConnection& connection, std::string_view reason) {
      network->EndConnection(connection, reason);
    };
  }
  return options;
}

}  // namespace vek::test
