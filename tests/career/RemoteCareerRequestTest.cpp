// What each career operation sends: method, target, token, content type and body, as the career
// backend receives them.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "career/RemoteCareerService.h"
#include "support/FakeCareerBackend.h"

namespace {
namespace remote_career_request_test {

using vek::career::RemoteCareerService;
using vek::test::FakeCareerBackend;

// The space in the user name checks that the id is percent-encoded into the path: "a b" shows up
// as a%20b in every expected target built from kPlayer and kCars.
const std::string kUser = "a b";
const std::string kPlayer = "/api/vek/career/v1/players/a%20b";
const std::string kCars = "/api/vek/career/v1/cars/career/a%20b";

// 408 bytes whose base64 form is "ABCD" over and over: no padding, 544 characters.
std::vector<std::uint8_t> Block() {
  std::vector<std::uint8_t> bytes;
  // 136 rounds of three bytes give 136 × 3 = 408 bytes, and a length that is a multiple of three
  // is what keeps the base64 form free of padding.
  for (int i = 0; i < 136; ++i) bytes.insert(bytes.end(), {0x00, 0x10, 0x83});
  return bytes;
}

// Builds expected text by joining copies; paired with Block() it gives the encoded customization
// body, and a count of zero or less yields an empty string.
std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// One row of the table: a call made on the service and the request the fake backend must record
// for it, with name labelling any failure through SCOPED_TRACE.
struct Case {
  std::string name;
  std::function<void(RemoteCareerService&)> call;
  std::string method;
  std::string target;
  std::optional<std::string> content_type;  // none: no such header; GET requests send none
  std::string body;
};

TEST(RemoteCareerRequests, EveryOperationSendsItsRequest) {
  // none stands for a request with no Content-Type at all, empty for one sent with an empty value;
  // both reach the comparison below as "".
  const std::optional<std::string> none;
  const std::optional<std::string> empty = std::string();
  const std::vector<Case> cases = {
      {"GetStockVehicles",
       [](auto& s) {
         // The categories travel as a JSON array in the query string, percent-encoded: [ as %5B,
         // each quote as %22, the comma as %2C and ] as %5D, so an empty list still sends %5B%5D.
         s.GetStockVehicles({"default", "premium"});
       },
       "GET", "/api/vek/career/v1/cars/stock?categories=%5B%22default%22%2C%22premium%22%5D", none, ""},
      {"GetStockVehicles none", [](auto& s) { s.GetStockVehicles({}); }, "GET",
       "/api/vek/career/v1/cars/stock?categories=%5B%5D", none, ""},
      {"GetPlayerProfile", [](auto& s) { s.GetPlayerProfile(kUser, true); }, "GET", kPlayer + "/profile",
       none, ""},
      {"GetPlayerData", [](auto& s) { s.GetPlayerData(kUser, "tolm.vek.MelovoxPreferences"); }, "GET",
       kPlayer + "/data/tolm.vek.MelovoxPreferences", none, ""},
      {"SetPlayerData",
       [](auto& s) { s.SetPlayerData(kUser, "tolm.vek.PCControllerConfig", R"([{"a":1}])"); }, "PUT",
       kPlayer + "/data/tolm.vek.PCControllerConfig", empty, R"([{"a":1}])"},
      {"AwardPlayerMoney", [](auto& s) { s.AwardPlayerMoney(kUser, 4294967295u); }, "POST",
       kPlayer + "/money/award?amount=4294967295", empty, ""},
      {"TakePlayerMoney", [](auto& s) { s.TakePlayerMoney(kUser, 25); }, "POST",
       kPlayer + "/money/take?amount=25", empty, ""},
      {"PurchasePlayerVehicle", [](auto& s) { s.PurchasePlayerVehicle(kUser, 12); }, "POST",
       kPlayer + "/cars/purchase/12", empty, ""},
      {"SellPlayerVehicle", [](auto& s) { s.SellPlayerVehicle(kUser, 34); }, "POST",
       kPlayer + "/cars/sell/34", empty, ""},
      {"GetCareerVehicleList", [](auto& s) { s.GetCareerVehicleList(kUser); }, "GET", kCars + "/list", none,
       ""},
      {"GetCareerVehicleInfo", [](auto& s) { s.GetCareerVehicleInfo(kUser, 34); }, "GET", kCars + "/34/info",
       none, ""},
      {"UpdateCareerVehicleCustomization",
       [](auto& s) { s.UpdateCareerVehicleCustomization(kUser, 34, Block()); }, "PUT",
       kCars + "/34/customization", std::string("application/octet-stream"), Repeat("ABCD", 136)},
      {"GetPlayerMarkers", [](auto& s) { s.GetPlayerMarkers(kUser); }, "GET", kPlayer + "/markers", none, ""},
      {"AwardPlayerMarker", [](auto& s) { s.AwardPlayerMarker(kUser, "Cash", -1); }, "POST",
       kPlayer + "/markers/award?type=Cash&single_param=-1", empty, ""},
      {"UtilizePlayerMarkers", [](auto& s) { s.UtilizePlayerMarkers(kUser, "Tires", 2); }, "POST",
       kPlayer + "/markers/utilize?type=Tires&num=2", empty, ""},
      {"NotifyCurrencyBought", [](auto& s) { s.NotifyCurrencyBought(kUser, "USD", 10.0f); }, "POST",
       kPlayer + "/premium/notify_currency_bought?real_currency=USD&real_amount=10.0", empty, ""},
      {"NotifyCurrencyBought fraction", [](auto& s) { s.NotifyCurrencyBought(kUser, "EUR", 4.99f); }, "POST",
       kPlayer + "/premium/notify_currency_bought?real_currency=EUR&real_amount=4.99", empty, ""},
      {"GetPremiumProducts", [](auto& s) { s.GetPremiumProducts(); }, "GET",
       "/api/vek/career/v1/premium/products", none, ""},
      {"PurchasePremiumProduct", [](auto& s) { s.PurchasePremiumProduct(kUser, 7, true); }, "POST",
       kPlayer + "/premium/purchase_product?product_id=7&use_ingame_cash=1", empty, ""},
      {"PurchasePremiumProduct coins", [](auto& s) { s.PurchasePremiumProduct(kUser, 7, false); }, "POST",
       kPlayer + "/premium/purchase_product?product_id=7&use_ingame_cash=0", empty, ""},
      {"GetOwnedProducts",
       [](auto& s) {
         // Product types go out in the same encoded JSON array form as the stock categories.
         s.GetOwnedProducts(kUser, {"PlayerRole", "Other"});
       },
       "GET", kPlayer + "/owned_products/list?product_types=%5B%22PlayerRole%22%2C%22Other%22%5D", none, ""},
      {"EquipOwnedProduct", [](auto& s) { s.EquipOwnedProduct(kUser, 5); }, "POST",
       kPlayer + "/owned_products/5/equip", empty, ""},
      {"SetSelectedCareerVehicle", [](auto& s) { s.SetSelectedCareerVehicle(kUser, 34); }, "PUT",
       kPlayer + "/selected_career_vehicle?cid=34", empty, ""},
  };

  // One backend and one service serve every case in table order, so the journal keeps growing and
  // each check looks only at what its own call added.
  FakeCareerBackend backend;
  RemoteCareerService service(backend.Endpoint());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Counting before the call makes each case prove it sent exactly one request; the ASSERT ends
    // the whole test at the first case that sends none or several, since later cases would
    // otherwise read the wrong entry.
    const std::size_t before = backend.Journal().size();
    c.call(service);
    const auto journal = backend.Journal();
    ASSERT_EQ(journal.size(), before + 1);
    const auto& request = journal.back();
    EXPECT_EQ(request.method, c.method);
    EXPECT_EQ(request.target, c.target);
    // Header gives an optional here, as the value_or below shows, so a request with no
    // Authorization header fails this check just as a wrong token does.
    EXPECT_EQ(request.Header("Authorization"), std::string(FakeCareerBackend::kToken));
    // The HTTP library's server drops a header whose value is empty, so the empty content type
    // the backend has always been sent shows here as none.
    EXPECT_EQ(request.Header("Content-Type").value_or(""), c.content_type.value_or(""));
    // Bodies are compared exactly; every case except SetPlayerData and the customization upload
    // expects an empty one.
    EXPECT_EQ(request.body, c.body);
  }
}

}  // namespace remote_career_request_test
}  // namespace
