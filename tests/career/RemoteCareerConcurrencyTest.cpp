// Career calls from several threads do not wait for one another.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <vector>

#include "career/RemoteCareerService.h"
#include "support/FakeCareerBackend.h"
#include "support/WaitFor.h"

namespace {
namespace remote_career_concurrency_test {

using vek::career::RemoteCareerService;
using vek::test::FakeCareerBackend;

TEST(RemoteCareerConcurrency, ASlowAnswerDoesNotHoldTheOtherCalls) {
  constexpr int kCalls = 4;  // the career task pool's size
  auto backend = std::make_unique<FakeCareerBackend>();
  // Held until the backend goes away.
  backend->Script("GET", "/players/{}/profile", {200, "{}", std::chrono::minutes(5)});
  RemoteCareerService service(backend->Endpoint());
  std::vector<std::future<bool>> calls;
  for (int i = 0; i < kCalls; ++i) {
    calls.push_back(
        std::async(std::launch::async, [&service] { return service.GetPlayerProfile("p", true).failed; }));
  }
  // Every call reached the backend while the others were still waiting for their answers.
  EXPECT_TRUE(vek::test::WaitFor([&] { return backend->Journal().size() == kCalls; }));
  backend.reset();
  for (auto& call : calls) EXPECT_TRUE(call.get());
}

}  // namespace remote_career_concurrency_test
}  // namespace
