#pragma once
// The service wiring. Each service type has one process-wide slot: the first request creates the
// service, after obtaining what its constructor needs (configuration sections and the logger from
// the injector, other services through their own slots, resolved from the last parameter to the
// first), and every later request returns the same object. A service is therefore created once,
// after the services it depends on; a constructor that throws leaves its slot empty.
//
// Only the server's constructor makes requests, on the main thread. The slots keep their services
// until the process ends.
#include <memory>

#include <spdlog/logger.h>

#include "core/CoreServerConfig.h"
#include "core/EndpointConfigs.h"

namespace gpauth {
class IAuthService;
}  // namespace gpauth

namespace vek::server {

class ServiceInjector {
 public:
  // Binds the sections of config by reference: config must outlive the injector.
  ServiceInjector(const CoreServerConfig& config, std::shared_ptr<spdlog::logger> logger,
                  std::shared_ptr<gpauth::IAuthService> auth_service);
  ServiceInjector(const ServiceInjector&) = delete;
  ServiceInjector& operator=(const ServiceInjector&) = delete;

  // The one T of the process; never null. Defined for every wired type.
  template <class T>
  std::shared_ptr<T> Get() const;

 private:
  template <class T>
  std::shared_ptr<T> Provide() const;
  template <class T>
  std::shared_ptr<T> Created(const char* name, std::shared_ptr<T> service) const;

  const CoreServerConfig& config_;
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<gpauth::IAuthService> auth_service_;
  ApiEndpointConfig telemetry_endpoint_;
  ApiEndpointConfig roles_endpoint_;
  ApiEndpointConfig career_endpoint_;
  WatchdogEndpointConfig watchdog_endpoint_;
};

}  // namespace vek::server
