// A crowd of addresses that keeps every account-check place of the web API busy against a slow or
// hanging accounts service leaves room for an address that holds nothing: its resource download,
// which never waits on a backend, and its own account check are answered; the owner reads how many
// requests were told to come back later.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CheckAuthCrowd.h"
#include "RawConnection.h"
#include "core/Sha256Hex.h"
#include "server/CoreServer.h"
#include "support/GatedBackend.h"
#include "support/LoopbackHttpClient.h"
#include "support/ServerProcess.h"
#include "support/WaitFor.h"
#include "support/WholeServer.h"
#include "webapi/WebApiLimits.h"
#include "webapi/WebApiServer.h"

namespace vek::test {
namespace {
namespace fair_waiting_room_crowd_test {

namespace fs = std::filesystem;

const std::string kResource("fresh address's download", 24);
const std::string kWrongPassword =
    R"({"status":200,"message":"Wrong password","auth_status":"InvalidPassword","access_level":"Regular","account_id":0})";
constexpr const char* kFresh = "127.0.250.1";
// Addresses enough to hold every account-check place, each as many checks as one may have.
constexpr int kFillingAddresses =
    static_cast<int>(server::kMaxWebBackendWork / server::kMaxWebBackendWorkPerAddress);

class FairWaitingRoomCrowdTest : public ::testing::Test {
 protected:
  // Opened first, so that no check of the server's waits on it while the server stops.
  ~FairWaitingRoomCrowdTest() override {
    if (accounts_) accounts_->Open();
    server_.reset();
  }

  // A server whose accounts service holds every check until the test ends, then answers it so.
  void Start(const std::string& answer) {
    accounts_ = std::make_unique<GatedBackend>("", answer);
    accounts_->Count("fresh");
    WholeServerOptions options;
    options.configure = [&](server::CoreServerConfig& config, WholeServer&) {
      config.auth.enabled = true;
      UseRemoteAccounts(config, accounts_->Port());
    };
    options.edit_document = [](nlohmann::json& config) {
      const fs::path misc = fs::path(config["resources"]["resourcesRoot"].get<std::string>()) / "misc";
      fs::create_directories(misc);
      startup_test::WriteFile(misc / "download.bin", kResource);
    };
    server_ = std::make_unique<WholeServer>("the web API's shared places", std::move(options));
  }

  std::uint16_t ApiPort() const { return server_->Services().web_api->Port(); }

  // An address's download of the resource (the fresh address's unless named): its status, 0 when
  // nothing came.
  int FreshDownload(const std::string& from = kFresh) const {
    const auto reply =
        LoopbackHttpClient(ApiPort(), from)->Get("/vek/api/v1/resources/" + Sha256Hex(kResource));
    if (!reply) return 0;
    EXPECT_TRUE(reply->status != 200 || reply->body == kResource);
    return reply->status;
  }

  std::unique_ptr<GatedBackend> accounts_;
  std::unique_ptr<WholeServer> server_;
};

// Sixteen addresses each keep as many checks of their own valid accounts in flight as an address
// may, and one more, so every place is held; the accounts service holds them all.
TEST_F(FairWaitingRoomCrowdTest, AFreshAddressIsAnsweredWhileValidChecksHoldEveryPlace) {
  Start(kSuccess);
  const std::vector<std::unique_ptr<RawConnection>> crowd =
      AskFrom(ApiPort(), Addresses(10, kFillingAddresses), server::kMaxWebBackendWorkPerAddress + 1);
  // Each address's one check too many is refused once the others hold their places.
  ASSERT_TRUE(WaitFor([&] { return AnsweredCount(crowd) >= static_cast<std::size_t>(kFillingAddresses); }))
      << AnsweredCount(crowd) << " refused";

  EXPECT_EQ(FreshDownload(), 200);
  const std::unique_ptr<RawConnection> check = AskCheckAuth(ApiPort(), kFresh, "fresh");
  ASSERT_TRUE(WaitFor([&] { return check->Answered() || accounts_->Held("fresh") == 1; }));
  accounts_->Open();
  const std::string answer = check->ReadToEnd();
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << answer;
  EXPECT_NE(answer.find(R"("ok":true)"), std::string::npos) << answer;
  EXPECT_TRUE(server_->WaitForLogLine("told to come back later")) << server_->Log();
}

// Forty addresses guess wrong passwords at fresh names against an accounts service that hangs:
// more checks than there are places, each address as many as it may have.
TEST_F(FairWaitingRoomCrowdTest, AResourceIsServedWhileWrongGuessesHoldAHangingAccountsService) {
  constexpr int kGuessingAddresses = 40;
  Start(kWrongPassword);
  const std::vector<std::unique_ptr<RawConnection>> crowd =
      AskFrom(ApiPort(), Addresses(10, kGuessingAddresses), server::kMaxWebBackendWorkPerAddress);
  // Every check beyond the places is refused, at once or once it has waited out its deadline: the
  // places are all held.
  ASSERT_TRUE(WaitFor([&] { return AnsweredCount(crowd) >= crowd.size() - server::kMaxWebBackendWork; }))
      << AnsweredCount(crowd) << " refused";

  EXPECT_EQ(FreshDownload(), 200);
}

// An address of the crowd holding every account-check place it may have asks for a download: it has
// places of its own, so it is served.
TEST_F(FairWaitingRoomCrowdTest, AnAddressHoldingAllItsChecksStillDownloads) {
  Start(kSuccess);
  const std::vector<std::unique_ptr<RawConnection>> crowd =
      AskFrom(ApiPort(), Addresses(10, kFillingAddresses), server::kMaxWebBackendWorkPerAddress);
  // Every place is held; as many checks of each address as the backend-wait threads take are at
  // the accounts service, the rest wait for those threads in their places.
  ASSERT_TRUE(WaitFor([&] {
    return accounts_->Held() == server::kBackendWaitsPerAddress * static_cast<std::size_t>(kFillingAddresses);
  })) << accounts_->Held()
      << " checks held";
  EXPECT_EQ(AnsweredCount(crowd), 0u);

  EXPECT_EQ(FreshDownload(Addresses(10, 1).front()), 200);
}

}  // namespace fair_waiting_room_crowd_test
}  // namespace
}  // namespace vek::test
