#pragma once
// Authentication by a remote web service: the credentials are handed over as they are, and the
// service's answer becomes the result.
#include <chrono>
#include <string_view>

#include "core/ApiClient.h"
#include "core/EndpointConfigs.h"
#include "login/gpauth/IAuthService.h"

namespace gpauth::remote {

// A sign-in waits on this request, so a dead service must fail it within seconds, not minutes.
inline constexpr vek::server::ApiTimeouts kRemoteAuthTimeouts{
    .connect = std::chrono::seconds(3), .read = std::chrono::seconds(5), .write = std::chrono::seconds(5)};

class RemoteAuthService final : public IAuthService {
 public:
  // Sends nothing until the first Authenticate.
  explicit RemoteAuthService(vek::server::ApiEndpointConfig endpoint,
                             const vek::server::ApiTimeouts& timeouts = kRemoteAuthTimeouts);

  // A fresh client per call, so that calls from several threads never wait on each other.
  AuthResult Authenticate(std::string_view username, std::string_view password) override;

  // What every call waits at most for each step.
  const vek::server::ApiTimeouts& Timeouts() const { return timeouts_; }

 private:
  const vek::server::ApiEndpointConfig endpoint_;
  const vek::server::ApiTimeouts timeouts_;
};

}  // namespace gpauth::remote
