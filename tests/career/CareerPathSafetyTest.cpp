// Names chosen by clients stay inside the path segment or query value they were put in.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "career/RemoteCareerService.h"
#include "support/FakeCareerBackend.h"

namespace {
namespace career_path_safety_test {

using vek::career::RemoteCareerService;
using vek::test::FakeCareerBackend;

// Names with path and query delimiters, percent escapes, dot segments, a space, a plus and
// non-ASCII text; each must stay inside the part it was placed in.
const std::vector<std::string> kNames = {
    "a/b", "a?b", "a&b=c", "x#y", "100%", "%2F", "..", ".", "a b", "../../premium/products", "me+you", "名前",
};

TEST(CareerPathSafety, NamesReachTheBackendAsOneSegment) {
  FakeCareerBackend backend;
  RemoteCareerService service(backend.Endpoint());
  for (const std::string& name : kNames) {
    SCOPED_TRACE(name);
    // The name is used as both the player and the data key, so both path positions are checked.
    service.GetPlayerData(name, name);
    const auto request = backend.Journal().back();
    // After decoding, the name must be exactly one segment in both places; for example, "a/b" must
    // not split into "a" and "b".
    const std::vector<std::string> expected = {"api", "vek", "career", "v1", "players", name, "data", name};
    EXPECT_EQ(request.Segments(), expected) << request.target;
    // No character of the name may start a query.
    EXPECT_TRUE(request.QueryValues().empty()) << request.target;
    // As sent, no segment is one that a proxy on the way would fold into its neighbour.
    std::size_t start = 0;
    // Walks the raw target split on '/'. Using <= also checks the last segment, because a '/' that
    // is not found gives end = size.
    while (start <= request.target.size()) {
      const std::size_t end = std::min(request.target.find('/', start), request.target.size());
      const std::string_view raw(request.target.data() + start, end - start);
      EXPECT_TRUE(raw != "." && raw != "..") << request.target;
      start = end + 1;
    }
  }
}

TEST(CareerPathSafety, NamesReachTheBackendAsOneQueryValue) {
  FakeCareerBackend backend;
  RemoteCareerService service(backend.Endpoint());
  for (const std::string& name : kNames) {
    SCOPED_TRACE(name);
    // The name is placed in the query as the type value.
    service.UtilizePlayerMarkers("p", name, 2);
    const auto request = backend.Journal().back();
    // The name must be exactly one value, with num still "2" and no extra keys from "&" or "=".
    const std::multimap<std::string, std::string> expected = {{"type", name}, {"num", "2"}};
    EXPECT_EQ(request.QueryValues(), expected) << request.target;
  }
}

TEST(CareerPathSafety, ANameCannotMintMoney) {
  FakeCareerBackend backend;
  backend.Update([](vek::test::FakeCareerStore& store) { store.AddPlayer("me").cash = 10; });
  RemoteCareerService service(backend.Endpoint());
  // A name that would add a path and a query. Kept as one segment, it names no player, so the call
  // fails with NotFound.
  const auto response = service.AwardPlayerMoney("me/money/award?amount=4000000000&x=", 1000);
  EXPECT_TRUE(response.failed);
  EXPECT_EQ(response.error, vek::career::ServiceErrorType::NotFound);
  EXPECT_EQ(backend.Snapshot().players.at("me").cash, 10u);
  const auto request = backend.Journal().back();
  // 8 segments: api, vek, career, v1, players, the whole name, money and award.
  EXPECT_EQ(request.Segments().size(), 8u);
  // Only the real amount appears in the query, and the player's cash stays at 10.
  EXPECT_EQ(request.QueryValues(), (std::multimap<std::string, std::string>{{"amount", "1000"}}));
}

}  // namespace career_path_safety_test
}  // namespace
