// How every career call that moves money or items reads each kind of answer: done, refused (and
// so nothing moved), or of unknown outcome (it may have moved, and nobody may undo or redo it on a
// guess).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "career/RemoteCareerService.h"
#include "career/UnknownOutcome.h"
#include "support/FakeCareerBackend.h"
#include "support/FreePort.h"

namespace {
namespace money_call_outcome_test {

using vek::career::ICareerService;
using vek::career::IsOutcomeUnknown;
using vek::career::RemoteCareerService;
using vek::test::FakeCareerBackend;
using vek::test::ScriptedAnswer;

// Every field of a profile record. The calls that read their 200 body get it wrapped as
// {"updated": ...}.
const std::string kProfile =
    R"({"id":3,"username":"a","cash":500,"bounty":2,"race_bin":9,"show_rap_sheet":true,)"
    R"("rap_sheet_case_name":"x","premium_total_spent_usd":1.5,"premium_balance":40,"selected_cid":8})";
// The record AwardPlayerMarker reads, wrapped as {"created": ...} in its readable body.
const std::string kMarker = R"({"id":4,"owner_uid":3,"enum_type":"VisualJunkman","param":0})";

// Done: the call moved things. Refused: nothing moved. Unknown: it may have moved.
enum class Read { Done, Refused, Unknown };

// One row per call that moves money or items, with the route the fake scripts and how to run and
// classify it.
struct MoneyCall {
  std::string name;
  std::string method;
  std::string route;
  std::string readable;  // a 200 body the call reads as done
  bool reads_body;       // whether a 200 body matters to the call
  std::function<Read(ICareerService&)> run;
};

// A response that did not fail is Done. A failed one is Unknown only when IsOutcomeUnknown says
// so; otherwise it is Refused.
template <class T>
Read Classify(const vek::career::ServiceResponse<T>& response) {
  if (!response.failed) return Read::Done;
  return IsOutcomeUnknown(response) ? Read::Unknown : Read::Refused;
}

// Calls that ignore a 200 body get an empty readable body, since any 200 is done for them.
std::vector<MoneyCall> MoneyCalls() {
  const std::string updated = "{\"updated\":" + kProfile + "}";
  return {
      {"take money", "POST", "/players/{}/money/take", updated, true,
       [](ICareerService& api) { return Classify(api.TakePlayerMoney("a", 5000)); }},
      {"award money", "POST", "/players/{}/money/award", updated, true,
       [](ICareerService& api) { return Classify(api.AwardPlayerMoney("a", 5000)); }},
      {"purchase car", "POST", "/players/{}/cars/purchase/{}", "", false,
       [](ICareerService& api) { return Classify(api.PurchasePlayerVehicle("a", 7)); }},
      {"sell car", "POST", "/players/{}/cars/sell/{}", "", false,
       [](ICareerService& api) { return Classify(api.SellPlayerVehicle("a", 7)); }},
      {"store block", "PUT", "/cars/career/{}/{}/customization", "", false,
       [](ICareerService& api) {
         // The block's content is never checked here; only the answer scripted for the route
         // matters.
         return Classify(api.UpdateCareerVehicleCustomization("a", 7, std::vector<std::uint8_t>(408)));
       }},
      {"use marker", "POST", "/players/{}/markers/utilize", "", false,
       [](ICareerService& api) { return Classify(api.UtilizePlayerMarkers("a", "VisualJunkman", 1)); }},
      {"give marker", "POST", "/players/{}/markers/award", "{\"created\":" + kMarker + "}", true,
       [](ICareerService& api) { return Classify(api.AwardPlayerMarker("a", "VisualJunkman", 0)); }},
      {"shop buy", "POST", "/players/{}/premium/purchase_product", updated, true,
       [](ICareerService& api) { return Classify(api.PurchasePremiumProduct("a", 2, true)); }},
  };
}

// Checks every call against every case. Each Script call replaces the previous answer for that
// route on the shared backend.
TEST(MoneyCallOutcome, EveryAnswerOfEveryMoneyCallIsDoneRefusedOrUnknown) {
  // A case gives one status and body, plus the expected reading for calls that read a 200 body and
  // for those that do not.
  struct Case {
    std::string name;
    int status;
    std::string body;  // empty: the call's readable body
    Read read;         // for a call that reads its 200 body
    Read read_void;    // for one that does not
  };
  const std::string refusal = R"({"message":"backend says no"})";
  const std::string page = "<html><body><h1>502 Bad Gateway</h1></body></html>";
  // A 200 that cannot be read is Unknown only for a body-reading call. A 4xx or 500 with a message
  // is a refusal. Any HTML page, and any 504 even with a message, is Unknown.
  const std::vector<Case> cases = {
      {"200 readable", 200, "", Read::Done, Read::Done},
      {"200 unreadable", 200, "<html>busy</html>", Read::Unknown, Read::Done},
      {"400 with its message", 400, refusal, Read::Refused, Read::Refused},
      {"404 with its message", 404, refusal, Read::Refused, Read::Refused},
      {"500 with its message", 500, refusal, Read::Refused, Read::Refused},
      {"500 page", 500, "<html>oops</html>", Read::Unknown, Read::Unknown},
      {"502 page", 502, page, Read::Unknown, Read::Unknown},
      {"503 page", 503, "<html>unavailable</html>", Read::Unknown, Read::Unknown},
      {"504 page", 504, "<html>gateway time-out</html>", Read::Unknown, Read::Unknown},
      {"504 with a message", 504, refusal, Read::Unknown, Read::Unknown},
  };
  // One backend and one client serve every call and case, with no fresh state between rows beyond
  // the re-scripted answer.
  FakeCareerBackend backend;
  RemoteCareerService service(backend.Endpoint());
  for (const MoneyCall& call : MoneyCalls()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(call.name + ": " + c.name);
      // An empty case body means the call's own readable body. For "200 readable" on take money,
      // that is {"updated": kProfile}.
      backend.Script(call.method, call.route, {c.status, c.body.empty() ? call.readable : c.body});
      EXPECT_EQ(call.run(service), call.reads_body ? c.read : c.read_void);
    }
  }
}

// held gives up after one second, so a held answer times out. nobody points at a reserved port
// where nothing answers.
TEST(MoneyCallOutcome, ATimeOutIsUnknownAndARefusedConnectionMovedNothing) {
  FakeCareerBackend backend;
  vek::server::ApiTimeouts timeouts;
  timeouts.deadline = std::chrono::seconds(1);
  RemoteCareerService held(backend.Endpoint(), timeouts);
  RemoteCareerService nobody(vek::server::ApiEndpointConfig{"127.0.0.1", vek::test::ReservedPort(), "token"});
  for (const MoneyCall& call : MoneyCalls()) {
    SCOPED_TRACE(call.name);
    // Held past the client's time-out, then let go so that the next call finds a free thread.
    backend.Script(call.method, call.route, {200, call.readable});
    // Holding player "a" delays the answer past held's deadline. A request already sent may have
    // been carried out, so it is Unknown.
    backend.HoldPlayer("a");
    EXPECT_EQ(call.run(held), Read::Unknown);
    backend.ReleasePlayer("a");
    // A refused connection sent nothing, so it is read as Refused, not Unknown.
    EXPECT_EQ(call.run(nobody), Read::Refused);
  }
}

}  // namespace money_call_outcome_test
}  // namespace
