#pragma once
// A career service over the fake career backend, for the tests of its operations.
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "career/OnlineCareerService.h"
#include "career/RemoteCareerService.h"
#include "support/FakeCareerBackend.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "support/WorkingDirectory.h"

namespace vek::test {

// How long a test waits for a career callback.
inline constexpr std::chrono::seconds kCareerWait{30};

// The stock categories of a player without a role: the default stock only.
inline std::vector<std::string> DefaultStockOnly(std::string_view /*username*/) {
  return {"default"};
}

class CareerServiceFixture {
 public:
  CareerServiceFixture()
      : service_(std::make_unique<server::OnlineCareerService>(
            server::CareerConfig{true, backend_.Endpoint().host, backend_.Endpoint().port,
                                 backend_.Endpoint().token},
            std::make_shared<career::RemoteCareerService>(backend_.Endpoint()), log_.Logger(),
            &DefaultStockOnly)) {}

  FakeCareerBackend& Backend() { return backend_; }
  server::OnlineCareerService& Service() { return *service_; }
  // Destroys the service now.
  void DestroyService() { service_.reset(); }
  const LogCapture& Log() const { return log_; }

  // The player's stored document under the key; empty when there is none.
  std::string StoredData(const std::string& username, const std::string& key) const {
    const auto store = backend_.Snapshot();
    const auto player = store.players.find(username);
    if (player == store.players.end()) return {};
    const auto found = player->second.data.find(key);
    return found == player->second.data.end() ? std::string{} : found->second;
  }

 private:
  TempFolder folder_;
  WorkingDirectory in_{folder_.path()};
  FakeCareerBackend backend_;
  LogCapture log_;
  std::unique_ptr<server::OnlineCareerService> service_;
};

// The outcome of one callback, awaited with a time-out.
template <class T>
struct Outcome {
  std::shared_ptr<std::promise<T>> promise = std::make_shared<std::promise<T>>();
  std::future<T> future = promise->get_future();

  auto Callback() {
    return [promise = promise](const T& value) { promise->set_value(value); };
  }
  bool Arrived() { return future.wait_for(kCareerWait) == std::future_status::ready; }
};

}  // namespace vek::test
