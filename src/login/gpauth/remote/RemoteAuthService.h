#pragma once
// Authentication by a remote web service: the credentials are handed over as they are, and the
// service's answer becomes the result.
#include <chrono>
#include <string_view>

#include "core/ApiClient.h"
#include "core/EndpointConfigs.h"
#include "login/LoginLimits.h"
#include "login/gpauth/IAuthService.h"

namespace gpauth::remote {

// Its bound is the sign-in's (LoginLimits.h).
using vek::server::kRemoteAuthTimeouts;

class RemoteAuthService final : public IAuthService {
 public:
  // Sends nothing until the first Authenticate.
  explicit RemoteAuthService(vek::server::ApiEndpointConfig endpoint,
                             const vek::server::ApiTimeouts& timeouts = kRemoteAuthTimeouts);

  // Calls from several threads run side by side, each on a connection of its own.
  AuthResult Authenticate(std::string_view username, std::string_view password) override;
  void Stop() override;

  // What every call waits at most: to connect, and in all.
  const vek::server::ApiTimeouts& Timeouts() const { return timeouts_; }

 private:
  const vek::server::ApiTimeouts timeouts_;
  const vek::server::ApiClient client_;
};

}  // namespace gpauth::remote
