#pragma once
// One run of the item shop: the product list with the player's balances, a product's page, and
// the purchase with coins or in-game cash. Every dialog callback holds the run; showing any other
// dialog to the player drops it. The backend calls run in the player's career queue.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <spdlog/fwd.h>

#include "career/PlayerCoreProfileData.h"
#include "career/PremiumProductRecord.h"
#include "wire/packets/ui.h"

namespace rivo {
class DualConnection;
}  // namespace rivo

namespace vek::server {

class DialogService;
class OnlineCareerService;

class CareerItemShopDialogState final : public std::enable_shared_from_this<CareerItemShopDialogState> {
 public:
  // coin_page empty leaves the coin button out of the list.
  CareerItemShopDialogState(std::shared_ptr<DialogService> dialogs,
                            std::shared_ptr<OnlineCareerService> career,
                            std::shared_ptr<spdlog::logger> logger, std::string coin_page);

  // Shows the waiting dialog and loads the profile and the products; the list follows.
  void Open(rivo::DualConnection& connection);

 private:
  struct Catalogue {
    career::PlayerCoreProfileData profile;
    std::vector<career::PremiumProductRecord> products;
  };
  struct Purchase {
    career::PlayerCoreProfileData after;
    // The balance just before the purchase, when it could be read.
    std::optional<career::PlayerCoreProfileData> before;
  };

  void ShowProducts(rivo::DualConnection& connection, const Catalogue& catalogue);
  void ShowProductPage(rivo::DualConnection& connection, std::uint32_t button, std::uint32_t list_index,
                       const std::string& input);
  void PurchaseProduct(rivo::DualConnection& connection, const career::PremiumProductRecord& product,
                       bool with_cash);
  void ShowPurchaseResult(rivo::DualConnection& connection, const career::PremiumProductRecord& product,
                          bool with_cash, const Purchase& purchase);
  void ShowError(rivo::DualConnection& connection, const std::string& text, bool back);

  std::shared_ptr<DialogService> dialogs_;
  std::shared_ptr<OnlineCareerService> career_;
  std::shared_ptr<spdlog::logger> logger_;
  std::string coin_page_;
  // Guards products_: built on the player's strand, read by the list's answer on the worker pool.
  std::mutex mutex_;
  std::unordered_map<std::int32_t, career::PremiumProductRecord> products_;
};

}  // namespace vek::server
