#pragma once
// The data of the fake career backend and what each career route does with it. Plain data the
// test may fill and inspect through FakeCareerBackend::Update and ::Snapshot.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vek::test {

struct FakeCareerCar {
  std::int32_t id = 0;
  std::string model;
  std::vector<std::uint8_t> customization;  // 408 bytes for a car the client can show
};

struct FakeCareerMarker {
  std::int32_t id = 0;
  std::string type;  // a marker kind name
  std::int32_t param = 0;
};

struct FakeCareerOwnedProduct {
  std::int32_t id = 0;
  std::string product_type;  // "PlayerRole" for a role
  std::string ui_name;
  std::string internal_data = "{}";
  bool equipped = false;
};

struct FakeCareerPlayer {
  std::int32_t id = 0;
  std::uint32_t cash = 0;
  std::uint32_t coins = 0;  // premium balance
  std::uint32_t bounty = 0;
  std::uint32_t race_bin = 0;
  std::int32_t selected_cid = 0;
  std::vector<FakeCareerCar> cars;
  std::vector<FakeCareerMarker> markers;
  std::vector<FakeCareerOwnedProduct> products;
  std::map<std::string, std::string> data;  // data key -> document text
};

struct FakeCareerStockCar {
  std::int32_t id = 0;
  std::string model;
  std::string category = "default";
  std::uint32_t price = 0;
  std::vector<std::uint8_t> customization;
};

struct FakeCareerProduct {
  std::int32_t id = 0;
  std::string product_type;
  std::string ui_name;
  std::uint32_t premium_price = 0;
  bool igc_purchaseable = false;
  std::uint32_t igc_price = 0;
  std::string internal_data = "{}";
  bool available = true;
  std::string ui_category = "Miscellaneous";
  std::string ui_description{};
};

// One request as the routes see it: the route's pattern ("{}" for each variable segment), the
// decoded variable segments and query values, and the body.
struct FakeCareerCall {
  std::string method;
  std::string pattern;
  std::vector<std::string> args;
  std::map<std::string, std::string> query;
  std::string body;
};

struct FakeCareerAnswer {
  int status = 200;
  std::string body;
};

struct FakeCareerStore {
  std::map<std::string, FakeCareerPlayer> players;  // by user name
  std::vector<FakeCareerStockCar> stock;
  std::vector<FakeCareerProduct> products;
  std::int32_t next_id = 1;

  // A player with the next id and nothing else; an existing one is left as it is.
  FakeCareerPlayer& AddPlayer(const std::string& username);

  // The route a request reaches: its pattern and its variable segments, none for an unknown one.
  static std::optional<FakeCareerCall> Match(const std::string& method,
                                             const std::vector<std::string>& segments);
  FakeCareerAnswer Handle(const FakeCareerCall& call);
};

}  // namespace vek::test
