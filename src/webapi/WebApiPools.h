#pragma once
// Where the web API's routes that must not run on its event loop run.
#include <memory>

namespace rivo {
class FairWorkPool;
}  // namespace rivo

namespace vek::server {

struct WebApiPools {
  // Work on the server's own stores (resources).
  std::shared_ptr<rivo::FairWorkPool> workers;
  // Work that waits on an outside service (the account check), beside the sign-ins.
  std::shared_ptr<rivo::FairWorkPool> backend_waits;
};

}  // namespace vek::server
