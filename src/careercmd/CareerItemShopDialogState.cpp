/*
 * Drives the item shop's dialogs for one player. Open loads the profile and the products through
 * the career queue, ShowProducts lists the available products and keeps them by id,
 * ShowProductPage looks the chosen id up again, and PurchaseProduct buys it and shows the result
 * or the error. Each callback captures shared_from_this, so the object lives as long as a dialog
 * can still answer. products_ is the only member that changes, and mutex_ guards it.
 */
#include "careercmd/CareerItemShopDialogState.h"

#include <utility>

#include <fmt/format.h>
#include <spdlog/logger.h>

#include "career/OnlineCareerService.h"
#include "careercmd/CareerCommandArguments.h"
#include "careercmd/CareerStep.h"
#include "chat/DialogService.h"
#include "core/components/SignedName.h"
#include "wire/rivo/DualConnection.h"

namespace vek::server {

namespace {

using career::PremiumProductRecord;
using career::ServiceResponse;

// The IGC price is added only for products that can be bought with cash, so the list row and the
// product page show the same suffix.
std::string PriceSuffix(const PremiumProductRecord& product) {
  return product.igc_purchaseable ? fmt::format(" / ${} IGC", product.igc_price) : std::string();
}

// What the purchase cost: the drop in the balance the backend reports, when the balance just
// before is known and did drop; else the price the page showed.
std::uint32_t ChargedPrice(const PremiumProductRecord& product, bool with_cash,
                           const career::PlayerCoreProfileData& after,
                           const std::optional<career::PlayerCoreProfileData>& before) {
  const std::uint32_t listed = with_cash ? product.igc_price : product.premium_price;
  // Without the earlier profile, the price the page showed is reported.
  if (!before) return listed;
  const std::uint32_t old_balance = with_cash ? before->cash : before->premium_balance;
  const std::uint32_t new_balance = with_cash ? after.cash : after.premium_balance;
  // A drop from 5000 to 3800 reports 1200, and an unchanged balance reports 0; only a rise, say
  // from 500 to 700, falls back to the listed price.
  return old_balance >= new_balance ? old_balance - new_balance : listed;
}

}  // namespace

CareerItemShopDialogState::CareerItemShopDialogState(std::shared_ptr<DialogService> dialogs,
                                                     std::shared_ptr<OnlineCareerService> career,
                                                     std::shared_ptr<spdlog::logger> logger,
                                                     std::string coin_page)
    : dialogs_(std::move(dialogs)),
      career_(std::move(career)),
      logger_(std::move(logger)),
      coin_page_(std::move(coin_page)) {}

void CareerItemShopDialogState::Open(rivo::DualConnection& connection) {
  // The player sees the waiting dialog at once; the backend calls are made by the step below.
  dialogs_->ShowMessageDialog(connection, "VEK Item Shop: Please wait", "Loading career data...", {});
  const std::string name = SignedName(connection);
  // Only a weak pointer to the connection is captured for the backend step.
  const auto weak = connection.weak_from_this();
  RunCareerStep<Catalogue>(
      *career_, logger_, name, weak,
      [name, weak, dialogs = dialogs_,
       logger = logger_](career::ICareerService& api) -> ServiceResponse<Catalogue> {
        // The profile is read first. Its failure ends the step with the same error, and the
        // completion below adds the profile heading.
        const auto profile = api.GetPlayerProfile(name, true);
        if (profile.failed) return FailureAs<Catalogue>(profile);
        // The second waiting text is shown between the two backend calls, through the weak
        // connection.
        ContinueCommand(logger, weak, [dialogs](rivo::DualConnection& on) {
          dialogs->ShowMessageDialog(on, "VEK Item Shop: Please wait", "Loading product data...", {});
        });
        const auto products = api.GetPremiumProducts();
        if (products.failed) {
          // This heading is what the completion tests for, to tell a product-list failure from a
          // profile failure.
          return {products.error.value_or(career::ServiceErrorType::InternalError),
                  "Failed to get product list:\n" + MessageOf(products)};
        }
        return ServiceResponse<Catalogue>(Catalogue{*profile.data, *products.data});
      },
      [self = shared_from_this()](rivo::DualConnection& on, const ServiceResponse<Catalogue>& catalogue) {
        // On success the list is shown. A failure ends the run with a Close-only dialog and no way
        // back to the list.
        if (!catalogue.failed) return self->ShowProducts(on, *catalogue.data);
        const std::string message = MessageOf(catalogue);
        // The product list's failure comes with its own heading.
        const bool list_failed = message.rfind("Failed to get product list:\n", 0) == 0;
        self->ShowError(on, list_failed ? message : "Failed to get player profile:\n" + message, false);
      });
}

void CareerItemShopDialogState::ShowProducts(rivo::DualConnection& connection, const Catalogue& catalogue) {
  std::vector<packets::ui::ListSelectItem> rows;
  {
    std::lock_guard lock(mutex_);
    // The old map is cleared, so an id from an earlier list no longer resolves once a new list is
    // built.
    products_.clear();
    for (const PremiumProductRecord& product : catalogue.products) {
      // Unavailable products are neither listed nor kept, so choosing one later is answered as not
      // in the list.
      if (!product.available) continue;
      // A duplicate id keeps the last record in the map but still adds a row of its own.
      products_[product.id] = product;
      // Each row's second text is the product id, which ShowProductPage parses from the answer's
      // input.
      rows.push_back(
          {quorvex::counted_string(fmt::format("[{}] {} ({} Coins{})", product.ui_category, product.ui_name,
                                               product.premium_price, PriceSuffix(product))),
           quorvex::counted_string(std::to_string(product.id))});
    }
  }
  std::vector<std::string> buttons{"Select", "Cancel"};
  // The link button comes after Select and Cancel, so Select stays button 0 whether or not it is
  // added.
  if (!coin_page_.empty()) buttons.push_back("$LINK:[" + coin_page_ + "]* Buy Coins! *");
  dialogs_->ShowListDialog(connection,
                           fmt::format("VEK Item Shop: Products (Coins: {} / IGC: ${})",
                                       catalogue.profile.premium_balance, catalogue.profile.cash),
                           "Please select an item:", rows, buttons,
                           [self = shared_from_this()](rivo::DualConnection& on, std::uint32_t button,
                                                       std::uint32_t list_index, const std::string& input) {
                             self->ShowProductPage(on, button, list_index, input);
                           });
}

void CareerItemShopDialogState::ShowProductPage(rivo::DualConnection& connection, std::uint32_t button,
                                                std::uint32_t list_index, const std::string& input) {
  // Only Select (button 0) opens a page; Cancel and the link button end the run with nothing
  // further shown.
  if (button != 0) return;
  logger_->info("{} - {} ({})", button, list_index, input);
  std::optional<PremiumProductRecord> product;
  // The id is taken from the input text, not from list_index, and looked up under the lock in the
  // map the last list built.
  if (const auto id = ParseSelectionId(input)) {
    std::lock_guard lock(mutex_);
    if (const auto found = products_.find(*id); found != products_.end()) product = found->second;
  }
  // A selection that names no row of the list is answered, not punished with a disconnect.
  if (!product) return ShowError(connection, "The selected item is not in the list.", true);

  const std::string text =
      fmt::format(" - {}\n\n   {}\n\nPRICE: {} Coins{}", product->ui_name, product->ui_description,
                  product->premium_price, PriceSuffix(*product));
  std::vector<std::string> buttons{"Buy for Coins"};
  if (product->igc_purchaseable) buttons.push_back("Buy for IGC");
  buttons.push_back("Back");
  // The flag is copied for the callback, which numbers its buttons by this same list.
  const bool igc = product->igc_purchaseable;
  dialogs_->ShowMessageDialog(
      connection, "VEK Item Shop: Product", text, buttons,
      [self = shared_from_this(), product = *product, igc](rivo::DualConnection& on, std::uint32_t clicked) {
        // Only the buy buttons buy; any other answer goes back to the list.
        if (clicked == 0) return self->PurchaseProduct(on, product, false);
        // With IGC the buttons are Buy for Coins, Buy for IGC, Back. Without it Back is button 1,
        // so the flag keeps Back from buying with cash.
        if (igc && clicked == 1) return self->PurchaseProduct(on, product, true);
        // Back reloads the whole shop from the backend rather than showing the old list again.
        self->Open(on);
      });
}

void CareerItemShopDialogState::PurchaseProduct(rivo::DualConnection& connection,
                                                const PremiumProductRecord& product, bool with_cash) {
  const std::string name = SignedName(connection);
  RunCareerStep<Purchase>(
      *career_, logger_, name, connection.weak_from_this(),
      [name, id = product.id, with_cash](career::ICareerService& api) -> ServiceResponse<Purchase> {
        // The earlier profile only serves to work out the charge; if reading it fails, the
        // purchase still goes ahead.
        const auto before = api.GetPlayerProfile(name, true);
        const auto bought = api.PurchasePremiumProduct(name, id, with_cash);
        // A failed purchase keeps its error kind and message, so IsOutcomeUnknown can still find
        // its marker text.
        if (bought.failed) return FailureAs<Purchase>(bought);
        // The purchase reports the profile after it, and the charge is worked out from that
        // profile.
        Purchase purchase{*bought.data, std::nullopt};
        if (!before.failed) purchase.before = *before.data;
        return ServiceResponse<Purchase>(std::move(purchase));
      },
      [self = shared_from_this(), product, with_cash, name](rivo::DualConnection& on,
                                                            const ServiceResponse<Purchase>& purchase) {
        if (!purchase.failed) return self->ShowPurchaseResult(on, product, with_cash, *purchase.data);
        // An unknown outcome gets its own log line and dialog and a profile refresh, and the
        // dialog offers only Close, with no way to retry.
        if (IsOutcomeUnknown(purchase)) {
          self->logger_->error("Player '{}' purchase of product {} ('{}') has an unknown outcome: {}", name,
                               product.id, product.ui_name, MessageOf(purchase));
          // Never "failed": the purchase may have gone through, and a second try would pay twice.
          self->dialogs_->ShowMessageDialog(
              on, "VEK Item Shop: Purchase state unknown",
              fmt::format(
                  "The purchase of '{}' could not be confirmed:\n    {}\n\nIt may have gone through. Your profile has been refreshed; please check it before buying again.",
                  product.ui_name, MessageOf(purchase)),
              {"Close"});
          RefreshProfile(*self->career_, self->logger_, name, on.weak_from_this());
          return;
        }
        // A known failure offers Back, which reopens the shop with fresh balances.
        self->dialogs_->ShowMessageDialog(
            on, "VEK Item Shop: Error",
            fmt::format("Failed to purchase item '{}':\n    {}", product.ui_name, MessageOf(purchase)),
            {"Back"}, [self](rivo::DualConnection& again, std::uint32_t) { self->Open(again); });
      },
      career::CareerWork::Moves);
}

void CareerItemShopDialogState::ShowPurchaseResult(rivo::DualConnection& connection,
                                                   const PremiumProductRecord& product, bool with_cash,
                                                   const Purchase& purchase) {
  // The price shown comes from the balances when both are known (see ChargedPrice), else from the
  // product page.
  const std::uint32_t price = ChargedPrice(product, with_cash, purchase.after, purchase.before);
  const std::string price_text = with_cash ? fmt::format("${} IGC", price) : fmt::format("{} Coins", price);
  dialogs_->ShowMessageDialog(connection, "Item Purchased",
                              fmt::format("Item has been purchased for {}!", price_text),
                              {"Back to Products", "Close"},
                              [self = shared_from_this()](rivo::DualConnection& on, std::uint32_t button) {
                                // Close (button 1) ends the run with no further dialog.
                                if (button == 0) self->Open(on);
                              });
  // The profile refresh starts right after the dialog, whichever button the player then picks.
  RefreshProfile(*career_, logger_, SignedName(connection), connection.weak_from_this());
}

void CareerItemShopDialogState::ShowError(rivo::DualConnection& connection, const std::string& text,
                                          bool back) {
  // With no way back, Close has no callback, so the run ends at this dialog.
  if (!back) return dialogs_->ShowMessageDialog(connection, "VEK Item Shop: Error", text, {"Close"});
  dialogs_->ShowMessageDialog(
      connection, "VEK Item Shop: Error", text, {"Back"},
      [self = shared_from_this()](rivo::DualConnection& on, std::uint32_t) { self->Open(on); });
}

}  // namespace vek::server
