/*
 * Implements the career service over HTTP against the backend's career API. Each method builds a
 * path under kApiRoot, escaping the username and other free text as path segments. It sends the
 * request through Get, Post or Put and hands the answer to ReadDataAnswer, naming the JSON member
 * to take and a reader, or to ReadVoidAnswer. Send answers Refused without any network call when
 * no backend client is held. The two methods whose query carries a JSON name list wrap their work
 * in Guarded, because building that list can throw.
 */
#include "career/RemoteCareerService.h"

#include <fmt/format.h>

#include <utility>

#include "career/CareerAnswer.h"
#include "career/CareerBase64.h"
#include "career/CareerVehicleReader.h"
#include "core/BackendClient.h"
#include "wire/Vyjson.h"

namespace vek::career {

namespace {

using server::ApiResult;
using server::EncodePathSegment;
using vyjson::json;

// Every path this service sends begins with this root.
constexpr std::string_view kApiRoot = "/api/vek/career/v1";

// rest is appended unchanged, so callers escape anything in it; Root("/premium/products") gives
// "/api/vek/career/v1/premium/products".
std::string Root(std::string_view rest) {
  return std::string(kApiRoot).append(rest);
}

// Only the username is escaped; rest must already be a valid path piece, e.g. "/profile" gives
// ".../players/<escaped name>/profile".
std::string PlayerPath(const std::string& username, std::string_view rest) {
  return Root("/players/").append(EncodePathSegment(username)).append(rest);
}

std::string CareerCarsPath(const std::string& username, std::string_view rest) {
  return Root("/cars/career/").append(EncodePathSegment(username)).append(rest);
}

// A list of names as the backend reads it: a compact JSON array. Throws on a name that is not
// UTF-8.
std::string NameList(const std::vector<std::string>& names) {
  // An indent of -1 dumps compact JSON, and the strict handler throws on invalid UTF-8. The whole
  // array is then escaped as one piece: {"a","b"} becomes the escaped form of ["a","b"].
  return EncodePathSegment(vyjson::dump(json(names), -1, json::error_handler_t::strict));
}

// The shortest text that reads back as the same float, a whole value keeping its ".0".
std::string AmountText(float amount) {
  // fmt's "{}" prints a float's shortest round-trip form: 4.99f gives "4.99" and 5.0f gives "5".
  // Only text made of digits and a minus sign gets ".0", so "5" becomes "5.0" and "-5" becomes
  // "-5.0", while "1e+20" is left as it is.
  std::string text = fmt::format("{}", amount);
  if (text.find_first_not_of("-0123456789") == std::string::npos) text += ".0";
  return text;
}

template <class T>
T ReadRecord(const json& value) {
  // Adapts from_json to the single-argument reader shape that ReadDataAnswer takes: one record
  // from one JSON value.
  return vyjson::from_json<T>(value);
}

template <class T>
std::vector<T> ReadList(const json& value) {
  std::vector<T> list;
  // Fills the vector from the JSON value; the read's exceptions are not caught here.
  vyjson::read_value(value, list);
  return list;
}

// A request that cannot even be built (a name that is not UTF-8) fails like a refused one.
template <class T, class Build>
ServiceResponse<T> Guarded(Build build) {
  // Any std::exception from building or reading becomes an InternalError answer carrying the
  // exception text.
  try {
    return build();
  } catch (const std::exception& e) {
    return {ServiceErrorType::InternalError, e.what()};
  }
}

}  // namespace

// client_ is built from the endpoint config even when that optional config is empty.
RemoteCareerService::RemoteCareerService(const std::optional<server::ApiEndpointConfig>& career,
                                         const server::ApiTimeouts& timeouts)
    : client_(server::BackendClient(career, timeouts)) {}

// Does nothing when no client is held.
void RemoteCareerService::Stop() {
  if (client_) client_->Stop();
}

ApiResult RemoteCareerService::Send(server::ApiRequest request) const {
  // A missing client is reported as a refused connection, so callers treat it like an unreachable
  // backend.
  if (!client_) {
    return ApiResult{.response = std::nullopt,
                     .failure = server::ApiFailure::Refused,
                     .error_name = "Connection",
                     .cause = "no career service host is set"};
  }
  return client_->Send(request);
}

ApiResult RemoteCareerService::Get(const std::string& target) const {
  // GET carries no body and no content type at all (nullopt).
  return Send({.method = "GET", .target = target, .body = {}, .content_type = std::nullopt});
}

ApiResult RemoteCareerService::Post(const std::string& target) const {
  // POST sends an empty body with an empty content type, not an absent one.
  return Send({.method = "POST", .target = target, .body = {}, .content_type = ""});
}

ApiResult RemoteCareerService::Put(const std::string& target, std::string body,
                                   std::string content_type) const {
  // The body and type are moved into the request rather than copied.
  return Send(
      {.method = "PUT", .target = target, .body = std::move(body), .content_type = std::move(content_type)});
}

ServiceResponse<std::vector<StockVehicleRecord>> RemoteCareerService::GetStockVehicles(
    const std::vector<std::string>& categories) {
  using Result = ServiceResponse<std::vector<StockVehicleRecord>>;
  // Guarded because NameList throws on a category name that is not UTF-8.
  return Guarded<std::vector<StockVehicleRecord>>([&]() -> Result {
    return ReadDataAnswer<std::vector<StockVehicleRecord>>(
        Get(Root("/cars/stock?categories=") + NameList(categories)), "vehicles",
        ReadVehicleList<StockVehicleRecord>);
  });
}

ServiceResponse<PlayerCoreProfileData> RemoteCareerService::GetPlayerProfile(const std::string& username,
                                                                             bool) {
  return ReadDataAnswer<PlayerCoreProfileData>(Get(PlayerPath(username, "/profile")), "profile",
                                               ReadRecord<PlayerCoreProfileData>);
}

ServiceResponse<PlayerDataRecord> RemoteCareerService::GetPlayerData(const std::string& username,
                                                                     const std::string& key) {
  // The key is escaped on its own as the segment after "/data/".
  return ReadDataAnswer<PlayerDataRecord>(Get(PlayerPath(username, "/data/") + EncodePathSegment(key)),
                                          "data", ReadRecord<PlayerDataRecord>);
}

ServiceResponse<PlayerDataRecord> RemoteCareerService::SetPlayerData(const std::string& username,
                                                                     const std::string& key,
                                                                     const std::string& document) {
  // The document text is the PUT body, with an empty content type; the stored record comes back
  // under "updated".
  return ReadDataAnswer<PlayerDataRecord>(
      Put(PlayerPath(username, "/data/") + EncodePathSegment(key), document, ""), "updated",
      ReadRecord<PlayerDataRecord>);
}

ServiceResponse<PlayerCoreProfileData> RemoteCareerService::AwardPlayerMoney(const std::string& username,
                                                                             std::uint32_t amount) {
  // The amount goes in the query as a plain decimal; the updated profile comes back under
  // "updated".
  return ReadDataAnswer<PlayerCoreProfileData>(
      Post(PlayerPath(username, "/money/award?amount=") + std::to_string(amount)), "updated",
      ReadRecord<PlayerCoreProfileData>);
}

ServiceResponse<PlayerCoreProfileData> RemoteCareerService::TakePlayerMoney(const std::string& username,
                                                                            std::uint32_t amount) {
  return ReadDataAnswer<PlayerCoreProfileData>(
      Post(PlayerPath(username, "/money/take?amount=") + std::to_string(amount)), "updated",
      ReadRecord<PlayerCoreProfileData>);
}

ServiceResponse<void> RemoteCareerService::PurchasePlayerVehicle(const std::string& username,
                                                                 std::int32_t stock_cid) {
  // ReadVoidAnswer is used where the call returns no data to read.
  return ReadVoidAnswer(Post(PlayerPath(username, "/cars/purchase/") + std::to_string(stock_cid)));
}

ServiceResponse<void> RemoteCareerService::SellPlayerVehicle(const std::string& username,
                                                             std::int32_t career_cid) {
  return ReadVoidAnswer(Post(PlayerPath(username, "/cars/sell/") + std::to_string(career_cid)));
}

ServiceResponse<std::vector<CareerVehicleRecord>> RemoteCareerService::GetCareerVehicleList(
    const std::string& username) {
  return ReadDataAnswer<std::vector<CareerVehicleRecord>>(Get(CareerCarsPath(username, "/list")), "vehicles",
                                                          ReadVehicleList<CareerVehicleRecord>);
}

ServiceResponse<CareerVehicleRecord> RemoteCareerService::GetCareerVehicleInfo(const std::string& username,
                                                                               std::int32_t career_cid) {
  // The path is "/cars/career/<escaped name>/<cid>/info", read as a single vehicle under
  // "vehicle".
  return ReadDataAnswer<CareerVehicleRecord>(
      Get(CareerCarsPath(username, "/") + std::to_string(career_cid) + "/info"), "vehicle",
      ReadVehicle<CareerVehicleRecord>);
}

ServiceResponse<void> RemoteCareerService::UpdateCareerVehicleCustomization(
    const std::string& username, std::int32_t career_cid, const std::vector<std::uint8_t>& customization) {
  // The bytes are sent as the text EncodeCustomizationText makes, labelled
  // application/octet-stream.
  return ReadVoidAnswer(Put(CareerCarsPath(username, "/") + std::to_string(career_cid) + "/customization",
                            EncodeCustomizationText(customization), "application/octet-stream"));
}

ServiceResponse<std::vector<PlayerMarkerRecord>> RemoteCareerService::GetPlayerMarkers(
    const std::string& username) {
  return ReadDataAnswer<std::vector<PlayerMarkerRecord>>(Get(PlayerPath(username, "/markers")), "markers",
                                                         ReadList<PlayerMarkerRecord>);
}

ServiceResponse<PlayerMarkerRecord> RemoteCareerService::AwardPlayerMarker(const std::string& username,
                                                                           const std::string& marker_type,
                                                                           std::int32_t single_param) {
  // The marker type is escaped in the query; the new marker comes back under "created".
  return ReadDataAnswer<PlayerMarkerRecord>(
      Post(PlayerPath(username, "/markers/award?type=") + EncodePathSegment(marker_type) +
           "&single_param=" + std::to_string(single_param)),
      "created", ReadRecord<PlayerMarkerRecord>);
}

ServiceResponse<void> RemoteCareerService::UtilizePlayerMarkers(const std::string& username,
                                                                const std::string& marker_type,
                                                                std::uint32_t count) {
  // count goes in as "num"; the answer carries no data.
  return ReadVoidAnswer(Post(PlayerPath(username, "/markers/utilize?type=") + EncodePathSegment(marker_type) +
                             "&num=" + std::to_string(count)));
}

ServiceResponse<PlayerCoreProfileData> RemoteCareerService::NotifyCurrencyBought(
    const std::string& username, const std::string& real_currency, float real_amount) {
  // The amount passes through AmountText and is then escaped. Only the three premium calls pass
  // NoAnswerText::Plain.
  return ReadDataAnswer<PlayerCoreProfileData>(
      Post(PlayerPath(username, "/premium/notify_currency_bought?real_currency=") +
           EncodePathSegment(real_currency) + "&real_amount=" + EncodePathSegment(AmountText(real_amount))),
      "updated", ReadRecord<PlayerCoreProfileData>, NoAnswerText::Plain);
}

ServiceResponse<std::vector<PremiumProductRecord>> RemoteCareerService::GetPremiumProducts() {
  return ReadDataAnswer<std::vector<PremiumProductRecord>>(
      Get(Root("/premium/products")), "products", ReadList<PremiumProductRecord>, NoAnswerText::Plain);
}

ServiceResponse<PlayerCoreProfileData> RemoteCareerService::PurchasePremiumProduct(
    const std::string& username, std::int32_t product_id, bool use_ingame_cash) {
  return ReadDataAnswer<PlayerCoreProfileData>(
      Post(PlayerPath(username, "/premium/purchase_product?product_id=") + std::to_string(product_id) +
           "&use_ingame_cash=" + (use_ingame_cash ? "1" : "0")),
      "updated", ReadRecord<PlayerCoreProfileData>, NoAnswerText::Plain);
}

ServiceResponse<std::vector<OwnedProductRecord>> RemoteCareerService::GetOwnedProducts(
    const std::string& username, const std::vector<std::string>& product_types) {
  using Result = ServiceResponse<std::vector<OwnedProductRecord>>;
  // Guarded for the same reason as GetStockVehicles: NameList may throw on the type names.
  return Guarded<std::vector<OwnedProductRecord>>([&]() -> Result {
    return ReadDataAnswer<std::vector<OwnedProductRecord>>(
        Get(PlayerPath(username, "/owned_products/list?product_types=") + NameList(product_types)),
        "products", ReadList<OwnedProductRecord>);
  });
}

ServiceResponse<void> RemoteCareerService::EquipOwnedProduct(const std::string& username,
                                                             std::int32_t owned_product_id) {
  // The product id is a path segment, and the request is a bodiless POST.
  return ReadVoidAnswer(
      Post(PlayerPath(username, "/owned_products/") + std::to_string(owned_product_id) + "/equip"));
}

ServiceResponse<void> RemoteCareerService::SetSelectedCareerVehicle(const std::string& username,
                                                                    std::int32_t career_cid) {
  // The id goes in the query, and the PUT carries an empty body with an empty content type.
  return ReadVoidAnswer(
      Put(PlayerPath(username, "/selected_career_vehicle?cid=") + std::to_string(career_cid), "", ""));
}

}  // namespace vek::career
