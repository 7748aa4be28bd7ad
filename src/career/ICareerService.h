/*
 * An abstract interface over the career backend, with each operation keyed by a player's user name
 * or by a vehicle id. OnlineCareerService calls it only from pool tasks and chains several calls
 * into one operation. Examples are a stock-list check before a purchase, or a vehicle read before
 * pricing a garage change. Because the calls are separate, a caller that needs several to hold
 * together must undo the earlier ones itself when a later one fails. The interface itself does no
 * ordering or rollback.
 */
#pragma once
// The career web API: one blocking HTTP exchange per operation, callable from any thread. A
// failure of any kind comes back as a failed ServiceResponse, never as an exception.
#include <cstdint>
#include <string>
#include <vector>

#include "career/CareerVehicleRecord.h"
#include "career/OwnedProductRecord.h"
#include "career/PlayerCoreProfileData.h"
#include "career/PlayerDataRecord.h"
#include "career/PlayerMarkerRecord.h"
#include "career/PremiumProductRecord.h"
#include "career/ServiceResponse.h"
#include "career/StockVehicleRecord.h"

namespace vek::career {

// Held through a shared_ptr by OnlineCareerService, which reaches it as Api() and passes it by
// reference to the profile and settlement helpers.
class ICareerService {
 public:
  // Virtual, so an implementation is destroyed correctly through a pointer to this interface.
  virtual ~ICareerService() = default;

  // Cuts off the calls in flight and refuses every later one, from any thread: they fail at once.
  // For the server's stop, once nothing may wait on the backend any longer.
  virtual void Stop() = 0;

  // Returns the stock vehicles of the given categories. It is called with {"default"} at start-up,
  // and with a player's offered categories before a purchase.
  virtual ServiceResponse<std::vector<StockVehicleRecord>> GetStockVehicles(
      const std::vector<std::string>& categories) = 0;
  // The flag changes nothing in the request; every caller passes true.
  virtual ServiceResponse<PlayerCoreProfileData> GetPlayerProfile(const std::string& username, bool flag) = 0;
  // Reads the document stored under key. A NotFound error is how a caller tells that no document
  // exists yet, as against a read that failed.
  virtual ServiceResponse<PlayerDataRecord> GetPlayerData(const std::string& username,
                                                          const std::string& key) = 0;
  // Stores document under key, replacing any earlier one. The race and preference paths use it
  // with their own keys.
  virtual ServiceResponse<PlayerDataRecord> SetPlayerData(const std::string& username, const std::string& key,
                                                          const std::string& document) = 0;
  // The amounts here and in TakePlayerMoney are unsigned, so a change in either direction is a
  // call to the matching method, never a negative amount.
  virtual ServiceResponse<PlayerCoreProfileData> AwardPlayerMoney(const std::string& username,
                                                                  std::uint32_t amount) = 0;
  virtual ServiceResponse<PlayerCoreProfileData> TakePlayerMoney(const std::string& username,
                                                                 std::uint32_t amount) = 0;
  // Buys by stock id. The caller has checked beforehand that the id is among the player's offered
  // categories.
  virtual ServiceResponse<void> PurchasePlayerVehicle(const std::string& username,
                                                      std::int32_t stock_cid) = 0;
  // Sells by career id, the id of the player's own car rather than the stock id.
  virtual ServiceResponse<void> SellPlayerVehicle(const std::string& username, std::int32_t career_cid) = 0;
  // The player's garage: one record per owned career vehicle.
  virtual ServiceResponse<std::vector<CareerVehicleRecord>> GetCareerVehicleList(
      const std::string& username) = 0;
  // The stored record of one car. Its id and customization block are what the tuning and
  // garage-change paths read before writing.
  virtual ServiceResponse<CareerVehicleRecord> GetCareerVehicleInfo(const std::string& username,
                                                                    std::int32_t career_cid) = 0;
  // Replaces the whole customization block. Callers build the new block from the stored one, so
  // bytes they do not change are written back as read.
  virtual ServiceResponse<void> UpdateCareerVehicleCustomization(
      const std::string& username, std::int32_t career_cid,
      const std::vector<std::uint8_t>& customization) = 0;
  // The player's markers, listed.
  virtual ServiceResponse<std::vector<PlayerMarkerRecord>> GetPlayerMarkers(const std::string& username) = 0;
  // Grants one marker of marker_type with one integer parameter and returns the new record.
  virtual ServiceResponse<PlayerMarkerRecord> AwardPlayerMarker(const std::string& username,
                                                                const std::string& marker_type,
                                                                std::int32_t single_param) = 0;
  // Spends count markers of the given type.
  virtual ServiceResponse<void> UtilizePlayerMarkers(const std::string& username,
                                                     const std::string& marker_type, std::uint32_t count) = 0;
  // Reports a real-money currency purchase and returns the updated core profile.
  virtual ServiceResponse<PlayerCoreProfileData> NotifyCurrencyBought(const std::string& username,
                                                                      const std::string& real_currency,
                                                                      float real_amount) = 0;
  // The premium shop's product list, the same for every player.
  virtual ServiceResponse<std::vector<PremiumProductRecord>> GetPremiumProducts() = 0;
  // use_ingame_cash chooses whether the product is paid from the player's career cash.
  virtual ServiceResponse<PlayerCoreProfileData> PurchasePremiumProduct(const std::string& username,
                                                                        std::int32_t product_id,
                                                                        bool use_ingame_cash) = 0;
  // The products the player owns, filtered by the listed product types.
  virtual ServiceResponse<std::vector<OwnedProductRecord>> GetOwnedProducts(
      const std::string& username, const std::vector<std::string>& product_types) = 0;
  // Equips an owned product by its owned-product id, not its catalogue product id.
  virtual ServiceResponse<void> EquipOwnedProduct(const std::string& username,
                                                  std::int32_t owned_product_id) = 0;
  // Marks which career vehicle is the player's selected one.
  virtual ServiceResponse<void> SetSelectedCareerVehicle(const std::string& username,
                                                         std::int32_t career_cid) = 0;
};

}  // namespace vek::career
