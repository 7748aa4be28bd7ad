// The career service's start-up: its switch, the tuning price file and the stock list.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "career/CareerServiceFixture.h"
#include "career/OnlineCareerService.h"
#include "career/RemoteCareerService.h"
#include "login/RoleService.h"
#include "login/StockCategories.h"
#include "support/FakeCareerBackend.h"
#include "support/HttpBackend.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "support/WorkingDirectory.h"

namespace vek::test {
namespace {
namespace career_service_startup_test {

using career::TieredTuningPrices;
using server::OnlineCareerService;

// The career section pointed at the fake backend; passing false keeps the endpoint in the section
// but switches the career off.
server::CareerConfig CareerOn(const FakeCareerBackend& backend, bool enabled = true) {
  const auto endpoint = backend.Endpoint();
  return {enabled, endpoint.host, endpoint.port, endpoint.token};
}

bool HasLineStartingWith(const LogCapture& log, const std::string& start) {
  const auto lines = log.Lines();
  // rfind with position 0 only looks at the start, so this is a prefix test: "ab" matches "abc"
  // but not "cab".
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.rfind(start, 0) == 0; });
}

// One start-up with or without a price file: the prefix of the log line it must produce and the
// prices the service must hold afterwards.
struct PriceFileCase {
  const char* name;
  std::optional<std::string> file;  // none: no file
  std::string line;                 // the start of the line logged
  TieredTuningPrices prices;
};

// Lets gtest print a failing case by its name.
void PrintTo(const PriceFileCase& c, std::ostream* os) {
  *os << c.name;
}

// Every failed load logs this prefix followed by a reason; the cases with a parse failure match on
// the prefix alone.
const std::string kFailed =
    "[error] vek::OnlineCareerService => Failed to load TieringTuningPrices at path "
    "'./default-tuning-prices.json': ";

class PriceFile : public testing::TestWithParam<PriceFileCase> {};

// The price file is read even with the career switched off, from the working directory the test
// chose.
TEST_P(PriceFile, LoadsWhatItCanAndStartsAnyway) {
  const auto& c = GetParam();
  TempFolder folder;
  WorkingDirectory in(folder.path());
  // No file and an empty file are distinct cases with distinct reasons.
  if (c.file) std::ofstream(folder.path() / "default-tuning-prices.json") << *c.file;
  FakeCareerBackend backend;
  LogCapture log;
  OnlineCareerService service(CareerOn(backend, false),
                              std::make_shared<career::RemoteCareerService>(backend.Endpoint()), log.Logger(),
                              &DefaultStockOnly);
  EXPECT_TRUE(HasLineStartingWith(log, c.line)) << testing::PrintToString(log.Lines());
  EXPECT_EQ(service.TuningPrices(), c.prices);
}

// A cut-off file keeps nothing, while a well-formed file with a string inside a list keeps what
// came before it; both log only the failure prefix here.
INSTANTIATE_TEST_SUITE_P(
    Career, PriceFile,
    testing::Values(
        PriceFileCase{"missing", std::nullopt, kFailed + "Tuning tiered prices file not found", {}},
        PriceFileCase{"empty_file", "", kFailed + "Tuning tiered prices file empty", {}},
        PriceFileCase{"empty_object",
                      "{}",
                      "[info] vek::OnlineCareerService => Loaded 0 tiered tuning price lists from path "
                      "'./default-tuning-prices.json'",
                      {}},
        PriceFileCase{"complete",
                      R"({"engine":[100,200,300],"nos":[50]})",
                      "[info] vek::OnlineCareerService => Loaded 2 tiered tuning price lists from path "
                      "'./default-tuning-prices.json'",
                      {{"engine", {100, 200, 300}}, {"nos", {50}}}},
        // The first member's list and what came before the bad element stay loaded.
        PriceFileCase{"non_numeric_second_member",
                      R"({"a":[1,2],"b":[3,"x",4]})",
                      kFailed,
                      {{"a", {1, 2}}, {"b", {3}}}},
        PriceFileCase{"partial_file", R"({"a":[1,2],"b":[3,)", kFailed, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CareerStartup, TheSwitchAndTheStockList) {
  TempFolder folder;
  WorkingDirectory in(folder.path());
  FakeCareerBackend backend;
  // One stock car, which the enabled service logs as "[7] car_a ($900)".
  backend.Update([](FakeCareerStore& store) { store.stock.push_back({7, "car_a", "default", 900, {}}); });
  // A roles service that knows nobody's role, asked as the server asks it.
  HttpBackend roles_backend;
  const auto roles =
      std::make_shared<server::RoleService>(server::ApiEndpointConfig{"127.0.0.1", roles_backend.Port(), ""});
  // The stock categories come from the roles service as the server asks it; a roles backend that
  // knows nobody yields only "default".
  const auto by_role = [roles](std::string_view username) {
    return server::GetStockCategoriesForPlayer(*roles, username);
  };
  {
    // Its own scope ends the disabled service and its log before the enabled one is built over the
    // same backend, so the empty journal check sees only the disabled service's requests.
    LogCapture log;
    OnlineCareerService off(CareerOn(backend, false),
                            std::make_shared<career::RemoteCareerService>(backend.Endpoint()), log.Logger(),
                            by_role);
    off.LoadStockVehicles();
    EXPECT_TRUE(log.Contains("[info] vek::OnlineCareerService => Not using online career features"));
    EXPECT_TRUE(backend.Journal().empty()) << "a career that is off asks nothing";
    EXPECT_EQ(off.GetStockCategories("anyone"), std::vector<std::string>{"default"});
  }
  LogCapture log;
  OnlineCareerService on(CareerOn(backend), std::make_shared<career::RemoteCareerService>(backend.Endpoint()),
                         log.Logger(), by_role);
  // With the career on, start-up logs Activated, and LoadStockVehicles lists each stock car after
  // the count.
  on.LoadStockVehicles();
  EXPECT_TRUE(log.Contains("[info] vek::OnlineCareerService => Activated"));
  EXPECT_TRUE(log.Contains("[info] vek::OnlineCareerService => Loaded 1 stock vehicles:"));
  EXPECT_TRUE(log.Contains("[info]     [7] car_a ($900)"));
  EXPECT_TRUE(on.IsEnabled());
}

TEST(CareerStartup, ARefusedStockListSwitchesTheCareerOff) {
  TempFolder folder;
  WorkingDirectory in(folder.path());
  FakeCareerBackend backend;
  // A 401 on the stock list is reported as Unauthorized and leaves the service disabled after
  // LoadStockVehicles.
  backend.Script("GET", "/cars/stock", {401, R"({"message":"Bad token"})"});
  LogCapture log;
  OnlineCareerService service(CareerOn(backend),
                              std::make_shared<career::RemoteCareerService>(backend.Endpoint()), log.Logger(),
                              &DefaultStockOnly);
  service.LoadStockVehicles();
  EXPECT_FALSE(service.IsEnabled());
  EXPECT_TRUE(HasLineStartingWith(
      log, "[error] vek::OnlineCareerService => Failed to get stock cars (error=Unauthorized message="))
      << testing::PrintToString(log.Lines());
}

}  // namespace career_service_startup_test
}  // namespace
}  // namespace vek::test
