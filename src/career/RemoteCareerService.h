#pragma once
// The career web API over HTTP. Every text placed in a path segment or query value is
// percent-encoded, so a name chosen by a client cannot reach another path, player or amount.
// Calls from several threads run side by side, each on a connection of its own; the API token
// is sent, never logged.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "career/CareerLimits.h"
#include "career/ICareerService.h"
#include "core/ApiClient.h"
#include "core/EndpointConfigs.h"

namespace vek::career {

class RemoteCareerService final : public ICareerService {
 public:
  // Builds the client; sends nothing. Without an endpoint (no host, the career off) nothing is ever
  // sent, and every call fails as one that found no connection.
  explicit RemoteCareerService(const std::optional<server::ApiEndpointConfig>& career,
                               const server::ApiTimeouts& timeouts = kCareerTimeouts);

  void Stop() override;

  ServiceResponse<std::vector<StockVehicleRecord>> GetStockVehicles(
      const std::vector<std::string>& categories) override;
  ServiceResponse<PlayerCoreProfileData> GetPlayerProfile(const std::string& username, bool flag) override;
  ServiceResponse<PlayerDataRecord> GetPlayerData(const std::string& username,
                                                  const std::string& key) override;
  ServiceResponse<PlayerDataRecord> SetPlayerData(const std::string& username, const std::string& key,
                                                  const std::string& document) override;
  ServiceResponse<PlayerCoreProfileData> AwardPlayerMoney(const std::string& username,
                                                          std::uint32_t amount) override;
  ServiceResponse<PlayerCoreProfileData> TakePlayerMoney(const std::string& username,
                                                         std::uint32_t amount) override;
  ServiceResponse<void> PurchasePlayerVehicle(const std::string& username, std::int32_t stock_cid) override;
  ServiceResponse<void> SellPlayerVehicle(const std::string& username, std::int32_t career_cid) override;
  ServiceResponse<std::vector<CareerVehicleRecord>> GetCareerVehicleList(
      const std::string& username) override;
  ServiceResponse<CareerVehicleRecord> GetCareerVehicleInfo(const std::string& username,
                                                            std::int32_t career_cid) override;
  ServiceResponse<void> UpdateCareerVehicleCustomization(
      const std::string& username, std::int32_t career_cid,
      const std::vector<std::uint8_t>& customization) override;
  ServiceResponse<std::vector<PlayerMarkerRecord>> GetPlayerMarkers(const std::string& username) override;
  ServiceResponse<PlayerMarkerRecord> AwardPlayerMarker(const std::string& username,
                                                        const std::string& marker_type,
                                                        std::int32_t single_param) override;
  ServiceResponse<void> UtilizePlayerMarkers(const std::string& username, const std::string& marker_type,
                                             std::uint32_t count) override;
  ServiceResponse<PlayerCoreProfileData> NotifyCurrencyBought(const std::string& username,
                                                              const std::string& real_currency,
                                                              float real_amount) override;
  ServiceResponse<std::vector<PremiumProductRecord>> GetPremiumProducts() override;
  ServiceResponse<PlayerCoreProfileData> PurchasePremiumProduct(const std::string& username,
                                                                std::int32_t product_id,
                                                                bool use_ingame_cash) override;
  ServiceResponse<std::vector<OwnedProductRecord>> GetOwnedProducts(
      const std::string& username, const std::vector<std::string>& product_types) override;
  ServiceResponse<void> EquipOwnedProduct(const std::string& username,
                                          std::int32_t owned_product_id) override;
  ServiceResponse<void> SetSelectedCareerVehicle(const std::string& username,
                                                 std::int32_t career_cid) override;

 private:
  server::ApiResult Send(server::ApiRequest request) const;
  server::ApiResult Get(const std::string& target) const;
  // An empty body under an empty content type, as the backend has always been sent.
  server::ApiResult Post(const std::string& target) const;
  server::ApiResult Put(const std::string& target, std::string body, std::string content_type) const;

  std::optional<server::ApiClient> client_;
};

}  // namespace vek::career
