#pragma once
// The career web API over HTTP: one blocking exchange per operation, one at a time per client.
#include <string>
#include <vector>

#include "career/ICareerService.h"
#include "core/ApiClient.h"
#include "core/EndpointConfigs.h"

namespace vek::career {

class RemoteCareerService final : public ICareerService {
 public:
  // Builds the client; sends nothing.
  explicit RemoteCareerService(const server::ApiEndpointConfig& career);

  ServiceResponse<std::vector<StockVehicleRecord>> GetStockVehicles(
      const std::vector<std::string>& categories) override;

 private:
  server::ApiEndpointConfig endpoint_;
  server::ApiClient client_;
};

}  // namespace vek::career
