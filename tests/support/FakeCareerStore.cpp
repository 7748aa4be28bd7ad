/*
 * Serves career API requests from in-memory players, stock cars and premium products. Match turns
 * a method and the path segments after the api/vek/career/v1 root into a FakeCareerCall by
 * comparing the path with each route pattern and collecting the "{}" segments as args. Handle
 * finds the route again by method and pattern and runs its handler, answering 400 for any
 * std::exception it throws. Match fills only method, pattern and args, so the query values and
 * body that handlers read must be set on the call before Handle. Bought cars, awarded markers,
 * bought products and new players all draw ids from the one next_id counter.
 */
#include "support/FakeCareerStore.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "career/CareerBase64.h"

namespace vek::test {

namespace {

using nlohmann::json;
using Handler = std::function<FakeCareerAnswer(FakeCareerStore&, const FakeCareerCall&)>;

// Both strings are compared exactly; in pattern, "{}" marks a segment that matches any text and is
// passed to the handler in order.
struct Route {
  const char* method;
  const char* pattern;
  Handler handler;
};

// Wraps the result under one key with status 200, so Ok("profile", {...}) gives the body
// {"profile": {...}}.
FakeCareerAnswer Ok(const char* key, json value) {
  return {200, json{{key, std::move(value)}}.dump()};
}

// The error text travels under "message", e.g. Refuse(404, "No such car") gives {"message":"No
// such car"}.
FakeCareerAnswer Refuse(int status, const std::string& message) {
  return {status, json{{"message", message}}.dump()};
}

// A number argument; throws std::invalid_argument, answered as 400.
long long Number(const std::string& text) {
  // std::stoll skips leading whitespace and stops at the first character it cannot use; it throws
  // on an empty or non-numeric start, and std::out_of_range past the long long range.
  std::size_t used = 0;
  const long long value = std::stoll(text, &used);
  // Rejects trailing text that stoll ignored: "12x" sets used to 2 of 3 characters and throws, so
  // only whole numbers pass.
  if (used != text.size()) throw std::invalid_argument("not a number: " + text);
  return value;
}

// A missing key throws std::invalid_argument, which Handle answers as 400; the reference points
// into call.query and lives as long as the call.
const std::string& Query(const FakeCareerCall& call, const std::string& key) {
  const auto it = call.query.find(key);
  if (it == call.query.end()) throw std::invalid_argument("missing query value " + key);
  return it->second;
}

// The rap sheet and premium spending fields are always the same constants; the premium balance
// shown is the player's coins.
json ProfileJson(const std::string& name, const FakeCareerPlayer& p) {
  return {{"id", p.id},
          {"username", name},
          {"cash", p.cash},
          {"bounty", p.bounty},
          {"race_bin", p.race_bin},
          {"show_rap_sheet", false},
          {"rap_sheet_case_name", ""},
          {"premium_total_spent_usd", 0.0},
          {"premium_balance", p.coins},
          {"selected_cid", p.selected_cid}};
}

// Customization bytes go out as text through career::EncodeCustomizationText; the customization
// PUT route turns text back into bytes with DecodeCustomizationText.
json CarJson(const FakeCareerPlayer& p, const FakeCareerCar& car) {
  return {{"id", car.id},
          {"owner_uid", p.id},
          {"model", car.model},
          {"customization", career::EncodeCustomizationText(car.customization)}};
}

json MarkerJson(const FakeCareerPlayer& p, const FakeCareerMarker& m) {
  return {{"id", m.id}, {"owner_uid", p.id}, {"enum_type", m.type}, {"param", m.param}};
}

// Prices are always 0 and the colour always opaque white, whatever the product; the equipped flag
// is not part of the JSON.
json OwnedJson(const FakeCareerPlayer& p, const FakeCareerOwnedProduct& o) {
  return {{"id", o.id},
          {"owner_uid", p.id},
          {"product_type", o.product_type},
          {"ui_name", o.ui_name},
          {"internal_data", o.internal_data},
          {"premium_buy_price", 0},
          {"igc_buy_price", 0},
          {"ui_color_r", 1.0},
          {"ui_color_g", 1.0},
          {"ui_color_b", 1.0},
          {"ui_color_a", 1.0}};
}

json ProductJson(const FakeCareerProduct& p) {
  return {{"id", p.id},
          {"available", p.available},
          {"product_type", p.product_type},
          {"ui_category", p.ui_category},
          {"ui_name", p.ui_name},
          {"ui_description", p.ui_description},
          {"premium_price", p.premium_price},
          {"igc_purchaseable", p.igc_purchaseable},
          {"igc_price", p.igc_price},
          {"internal_data", p.internal_data}};
}

// The stored document text is sent as a JSON string, not parsed; data.at throws for a missing key,
// so callers check or set the key first.
json DataJson(const std::string& name, const FakeCareerPlayer& p, const std::string& key) {
  return {{"id", p.id}, {"username", name}, {"type", "tolm.vek.UntypedAnyData"}, {"data", p.data.at(key)}};
}

// Returns the first item with that id, or list.end() when none has it; the iterator is mutable
// when the list is.
template <class List>
auto FindById(List& list, std::int32_t id) {
  return std::find_if(list.begin(), list.end(), [id](const auto& item) { return item.id == id; });
}

// Routes that act on one player: the first variable segment names the player.
using PlayerHandler = std::function<FakeCareerAnswer(FakeCareerStore&, const std::string&, FakeCareerPlayer&,
                                                     const FakeCareerCall&)>;
// args.at(0) is the player's user name; an unknown name answers 404 before the handler runs, and
// the map's own key is passed on so answers can echo the name.
Handler ForPlayer(PlayerHandler handler) {
  return [handler](FakeCareerStore& store, const FakeCareerCall& call) {
    const auto it = store.players.find(call.args.at(0));
    if (it == store.players.end()) return Refuse(404, "Player not found");
    return handler(store, it->first, it->second, call);
  };
}

FakeCareerAnswer ChangeCash(const std::string& name, FakeCareerPlayer& p, const FakeCareerCall& call,
                            bool award) {
  // The amount is read with Number, so a missing or non-numeric "amount" throws and becomes 400.
  const auto amount = static_cast<std::uint32_t>(Number(Query(call, "amount")));
  if (award) {
    // Awarding saturates instead of wrapping: cash 4294967000 plus 1000 gives 4294967295.
    p.cash = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::uint64_t{p.cash} + amount, std::numeric_limits<std::uint32_t>::max()));
  } else {
    // The check comes before the subtraction, so a refused take leaves cash unchanged.
    if (p.cash < amount) return Refuse(400, "Not enough cash");
    p.cash -= amount;
  }
  return Ok("updated", ProfileJson(name, p));
}

// The query value is a JSON array of strings such as ["sport","muscle"]; text that does not parse
// or holds non-strings throws a nlohmann::json exception, which Handle answers as 400.
std::vector<std::string> NameList(const FakeCareerCall& call, const std::string& key) {
  return json::parse(Query(call, key)).get<std::vector<std::string>>();
}

const std::vector<Route>& Routes() {
  // Built once on first use; Match takes the first route whose method and segments fit, so their
  // order decides any overlap.
  static const std::vector<Route> routes = {
      {"GET", "/cars/stock",
       [](FakeCareerStore& store, const FakeCareerCall& call) {
         const auto categories = NameList(call, "categories");
         json vehicles = json::array();
         for (const auto& car : store.stock) {
           // Only cars whose category is in the list are answered; an empty list gives an empty
           // array.
           if (std::find(categories.begin(), categories.end(), car.category) == categories.end()) continue;
           vehicles.push_back({{"id", car.id},
                               {"model", car.model},
                               {"customization", career::EncodeCustomizationText(car.customization)},
                               {"category", car.category},
                               {"price", car.price}});
         }
         return Ok("vehicles", vehicles);
       }},
      {"GET", "/players/{}/profile",
       ForPlayer([](FakeCareerStore&, const std::string& name, FakeCareerPlayer& p, const FakeCareerCall&) {
         return Ok("profile", ProfileJson(name, p));
       })},
      {"GET", "/players/{}/data/{}",
       ForPlayer(
           [](FakeCareerStore&, const std::string& name, FakeCareerPlayer& p, const FakeCareerCall& call) {
             if (!p.data.contains(call.args.at(1))) return Refuse(404, "No such data");
             return Ok("data", DataJson(name, p, call.args.at(1)));
           })},
      {"PUT", "/players/{}/data/{}",
       ForPlayer(
           [](FakeCareerStore&, const std::string& name, FakeCareerPlayer& p, const FakeCareerCall& call) {
             // The body is stored as raw text, replacing any earlier document under that key.
             p.data[call.args.at(1)] = call.body;
             return Ok("updated", DataJson(name, p, call.args.at(1)));
           })},
      {"POST", "/players/{}/money/award",
       ForPlayer([](FakeCareerStore&, const std::string& name, FakeCareerPlayer& p,
                    const FakeCareerCall& call) { return ChangeCash(name, p, call, true); })},
      {"POST", "/players/{}/money/take",
       ForPlayer([](FakeCareerStore&, const std::string& name, FakeCareerPlayer& p,
                    const FakeCareerCall& call) { return ChangeCash(name, p, call, false); })},
      {"POST", "/players/{}/cars/purchase/{}",
       ForPlayer(
           [](FakeCareerStore& store, const std::string&, FakeCareerPlayer& p, const FakeCareerCall& call) {
             // The stock id is the second path segment; cash is checked before anything changes,
             // so a refused purchase leaves the player as it was.
             const auto stock = FindById(store.stock, static_cast<std::int32_t>(Number(call.args.at(1))));
             if (stock == store.stock.end()) return Refuse(404, "No such stock car");
             if (p.cash < stock->price) return Refuse(400, "Not enough cash");
             p.cash -= stock->price;
             // The new car takes a fresh id from next_id and copies the stock car's model and
             // customization bytes.
             p.cars.push_back({store.next_id++, stock->model, stock->customization});
             return FakeCareerAnswer{200, "{}"};
           })},
      {"POST", "/players/{}/cars/sell/{}",
       ForPlayer([](FakeCareerStore&, const std::string&, FakeCareerPlayer& p, const FakeCareerCall& call) {
         const auto car = FindById(p.cars, static_cast<std::int32_t>(Number(call.args.at(1))));
         if (car == p.cars.end()) return Refuse(404, "No such car");
         // Selling removes the car without crediting any cash.
         p.cars.erase(car);
         return FakeCareerAnswer{200, "{}"};
       })},
      {"GET", "/cars/career/{}/list",
       ForPlayer([](FakeCareerStore&, const std::string&, FakeCareerPlayer& p, const FakeCareerCall&) {
         json vehicles = json::array();
         for (const auto& car : p.cars) vehicles.push_back(CarJson(p, car));
         return Ok("vehicles", vehicles);
       })},
      {"GET", "/cars/career/{}/{}/info",
       ForPlayer([](FakeCareerStore&, const std::string&, FakeCareerPlayer& p, const FakeCareerCall& call) {
         const auto car = FindById(p.cars, static_cast<std::int32_t>(Number(call.args.at(1))));
         if (car == p.cars.end()) return Refuse(404, "No such car");
         return Ok("vehicle", CarJson(p, *car));
       })},
      {"PUT", "/cars/career/{}/{}/customization",
       ForPlayer([](FakeCareerStore&, const std::string&, FakeCareerPlayer& p, const FakeCareerCall& call) {
         const auto car = FindById(p.cars, static_cast<std::int32_t>(Number(call.args.at(1))));
         if (car == p.cars.end()) return Refuse(404, "No such car");
         // The body is the customization text, decoded into bytes that replace the car's previous
         // ones.
         car->customization = career::DecodeCustomizationText(call.body);
         return FakeCareerAnswer{200, "{}"};
       })},
      {"GET", "/players/{}/markers",
       ForPlayer([](FakeCareerStore&, const std::string&, FakeCareerPlayer& p, const FakeCareerCall&) {
         json markers = json::array();
         for (const auto& m : p.markers) markers.push_back(MarkerJson(p, m));
         return Ok("markers", markers);
       })},
      {"POST", "/players/{}/markers/award",
       ForPlayer(
           [](FakeCareerStore& store, const std::string&, FakeCareerPlayer& p, const FakeCareerCall& call) {
             // The marker takes the next store id; its kind is "type" and its parameter
             // "single_param", both required.
             p.markers.push_back({store.next_id++, Query(call, "type"),
                                  static_cast<std::int32_t>(Number(Query(call, "single_param")))});
             return Ok("created", MarkerJson(p, p.markers.back()));
           })},
      {"POST", "/players/{}/markers/utilize",
       ForPlayer([](FakeCareerStore&, const std::string&, FakeCareerPlayer& p, const FakeCareerCall& call) {
         const std::string& type = Query(call, "type");
         const auto wanted = Number(Query(call, "num"));
         // Counting first means nothing is removed unless all wanted markers exist: three of the
         // kind and num 4 is refused with no change.
         const auto owned = std::count_if(p.markers.begin(), p.markers.end(),
                                          [&](const FakeCareerMarker& m) { return m.type == type; });
         if (owned < wanted) return Refuse(400, "Not enough markers");
         // Each pass removes the earliest remaining marker of the kind: for A,B,A,A and num 2 the
         // first two A markers go, leaving B,A; num 0 or below removes none.
         for (long long i = 0; i < wanted; ++i) {
           p.markers.erase(std::find_if(p.markers.begin(), p.markers.end(),
                                        [&](const FakeCareerMarker& m) { return m.type == type; }));
         }
         return FakeCareerAnswer{200, "{}"};
       })},
      {"POST", "/players/{}/premium/notify_currency_bought",
       ForPlayer(
           [](FakeCareerStore&, const std::string& name, FakeCareerPlayer& p, const FakeCareerCall& call) {
             (void)Query(call, "real_currency");
             // "real_currency" must be present but its value is not used; "2.5" of real_amount
             // adds 250 coins, the product truncated to a whole number.
             constexpr double kCoinsPerUnit = 100;  // the fake's exchange rate
             p.coins += static_cast<std::uint32_t>(std::stod(Query(call, "real_amount")) * kCoinsPerUnit);
             return Ok("updated", ProfileJson(name, p));
           })},
      {"GET", "/premium/products",
       [](FakeCareerStore& store, const FakeCareerCall&) {
         json products = json::array();
         for (const auto& product : store.products) products.push_back(ProductJson(product));
         return Ok("products", products);
       }},
      {"POST", "/players/{}/premium/purchase_product",
       ForPlayer([](FakeCareerStore& store, const std::string& name, FakeCareerPlayer& p,
                    const FakeCareerCall& call) {
         const auto product =
             FindById(store.products, static_cast<std::int32_t>(Number(Query(call, "product_id"))));
         if (product == store.products.end()) return Refuse(404, "No such product");
         // Only the text "1" pays with cash; any other value pays with coins.
         const bool with_cash = Query(call, "use_ingame_cash") == "1";
         // balance refers to the player's own field, so the subtraction below changes the player
         // directly.
         std::uint32_t& balance = with_cash ? p.cash : p.coins;
         const std::uint32_t price = with_cash ? product->igc_price : product->premium_price;
         // Cash payment is refused for products not marked igc_purchaseable before the balance is
         // looked at.
         if (with_cash && !product->igc_purchaseable) return Refuse(400, "Not for in-game cash");
         if (balance < price) return Refuse(402, "Not enough money");
         balance -= price;
         // The owned copy gets a fresh id and starts unequipped.
         p.products.push_back(
             {store.next_id++, product->product_type, product->ui_name, product->internal_data});
         return Ok("updated", ProfileJson(name, p));
       })},
      {"GET", "/players/{}/owned_products/list",
       ForPlayer([](FakeCareerStore&, const std::string&, FakeCareerPlayer& p, const FakeCareerCall& call) {
         // Only owned products whose type is in the given JSON array are listed.
         const auto types = NameList(call, "product_types");
         json products = json::array();
         for (const auto& owned : p.products) {
           if (std::find(types.begin(), types.end(), owned.product_type) != types.end())
             products.push_back(OwnedJson(p, owned));
         }
         return Ok("products", products);
       })},
      {"POST", "/players/{}/owned_products/{}/equip",
       ForPlayer([](FakeCareerStore&, const std::string&, FakeCareerPlayer& p, const FakeCareerCall& call) {
         const auto owned = FindById(p.products, static_cast<std::int32_t>(Number(call.args.at(1))));
         if (owned == p.products.end()) return Refuse(404, "No such product");
         // Every product of the same type is unequipped first, so after this route exactly one
         // product of that type is equipped: equipping role 7 while role 5 is equipped leaves only
         // 7 on.
         for (auto& other : p.products) {
           if (other.product_type == owned->product_type) other.equipped = false;
         }
         owned->equipped = true;
         return FakeCareerAnswer{200, "{}"};
       })},
      {"PUT", "/players/{}/selected_career_vehicle",
       ForPlayer([](FakeCareerStore&, const std::string&, FakeCareerPlayer& p, const FakeCareerCall& call) {
         // The id is stored as given, without checking that the player owns such a car.
         p.selected_cid = static_cast<std::int32_t>(Number(Query(call, "cid")));
         return FakeCareerAnswer{200, "{}"};
       })},
  };
  return routes;
}

// Every career path starts with these four segments, which Match requires and strips before
// comparing patterns.
constexpr const char* kApiRoot[] = {"api", "vek", "career", "v1"};

std::vector<std::string> Split(const std::string& pattern) {
  std::vector<std::string> parts;
  // substr(1) drops the leading '/', so "/cars/stock" splits into {"cars", "stock"} with no empty
  // first part.
  std::stringstream in(pattern.substr(1));
  for (std::string part; std::getline(in, part, '/');) parts.push_back(part);
  return parts;
}

}  // namespace

FakeCareerPlayer& FakeCareerStore::AddPlayer(const std::string& username) {
  // try_emplace leaves an existing player untouched, so the id is only assigned, and next_id only
  // advanced, for a new name.
  auto [it, added] = players.try_emplace(username);
  if (added) it->second.id = next_id++;
  return it->second;
}

std::optional<FakeCareerCall> FakeCareerStore::Match(const std::string& method,
                                                     const std::vector<std::string>& segments) {
  constexpr std::size_t kRootSize = std::size(kApiRoot);
  // Paths shorter than the root or outside it match no route.
  if (segments.size() < kRootSize || !std::equal(kApiRoot, kApiRoot + kRootSize, segments.begin())) {
    return std::nullopt;
  }
  for (const Route& route : Routes()) {
    if (method != route.method) continue;
    // The pattern is split again for each route on every call.
    const std::vector<std::string> parts = Split(route.pattern);
    // Segment counts must agree first, so "/players/{}/profile" never matches a path with an extra
    // segment.
    if (parts.size() != segments.size() - kRootSize) continue;
    FakeCareerCall call{method, route.pattern, {}, {}, {}};
    bool matches = true;
    // For GET api/vek/career/v1/players/bob/data/garage, route "/players/{}/data/{}" collects args
    // {"bob", "garage"} and every literal segment must be equal.
    for (std::size_t i = 0; i < parts.size() && matches; ++i) {
      const std::string& segment = segments[kRootSize + i];
      if (parts[i] == "{}") {
        call.args.push_back(segment);
      } else {
        matches = parts[i] == segment;
      }
    }
    if (matches) return call;
  }
  return std::nullopt;
}

FakeCareerAnswer FakeCareerStore::Handle(const FakeCareerCall& call) {
  for (const Route& route : Routes()) {
    // The route is found again by the exact pattern text, so a call from Match reaches the handler
    // whose pattern it matched.
    if (call.method != route.method || call.pattern != route.pattern) continue;
    try {
      return route.handler(*this, call);
    } catch (const std::exception& e) {
      // Bad numbers, missing query values, unparsable JSON and out-of-range lookups all end here
      // as 400 with the exception's text as message.
      return Refuse(400, e.what());
    }
  }
  // Reached only for a call whose method and pattern belong to no route.
  return Refuse(404, "No such route");
}

}  // namespace vek::test
