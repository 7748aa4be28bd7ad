#pragma once
// The career web API played inside a test: a cpp-httplib server on 127.0.0.1, on a port it bound
// itself, over an in-memory FakeCareerStore. It keeps a journal of every request as it arrived,
// checks the API token, and answers a route with a scripted answer instead of the store's when
// told to. Routes are named by their pattern below "/api/vek/career/v1", "{}" standing for each
// variable segment: "/players/{}/data/{}".
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/EndpointConfigs.h"
#include "support/FakeCareerStore.h"

namespace httplib {
class Server;
}  // namespace httplib

namespace vek::test {

struct FakeCareerRequest {
  std::string method;
  std::string target;  // as sent, percent-encoding included
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The value of the first header of that name (letter case ignored), none when there is none.
  std::optional<std::string> Header(std::string_view name) const;
  // The decoded path segments and query values of the target.
  std::vector<std::string> Segments() const;
  std::multimap<std::string, std::string> QueryValues() const;
};

struct ScriptedAnswer {
  int status = 200;
  std::string body;
  // Held this long before answering, or until the backend is destroyed.
  std::chrono::milliseconds delay{0};
  // The store carries the request out first, and this answer then stands in for its own: a
  // gateway that lost the backend's answer, or a backend that broke while answering.
  bool carried_out = false;
  // Stands in for this many answers, the store answering the later ones; 0: for every answer.
  int uses = 0;
};

class FakeCareerBackend {
 public:
  static constexpr std::string_view kToken = "career-test-token";

  FakeCareerBackend();
  // Releases delayed answers and stops the server.
  ~FakeCareerBackend();
  FakeCareerBackend(const FakeCareerBackend&) = delete;
  FakeCareerBackend& operator=(const FakeCareerBackend&) = delete;

  std::uint16_t Port() const { return port_; }
  // Where a career client reaches this backend, with the token it accepts.
  server::ApiEndpointConfig Endpoint() const;

  void Update(const std::function<void(FakeCareerStore&)>& change);
  FakeCareerStore Snapshot() const;

  // Every later request of that method on that route gets this answer.
  void Script(std::string method, std::string pattern, ScriptedAnswer answer);
  void ClearScripts();

  std::vector<FakeCareerRequest> Journal() const;

  // Requests about this player (its name the first variable segment) wait, journalled, until the
  // player is released or the backend is destroyed; other players' requests are answered as usual.
  void HoldPlayer(std::string username);
  void ReleasePlayer(const std::string& username);

  // Percent-decoding as a backend does it ("+" stays a plus).
  static std::string Decode(std::string_view text);

 private:
  struct Reply {
    int status;
    std::string body;
    std::chrono::milliseconds delay;
  };
  Reply Answer(const FakeCareerRequest& request);
  void Delay(std::chrono::milliseconds delay);

  std::unique_ptr<httplib::Server> server_;
  std::uint16_t port_ = 0;
  std::thread thread_;

  // Guards store_, scripts_, journal_, held_players_ and stopping_; delayed and held answers wait
  // on woken_.
  mutable std::mutex mutex_;
  std::condition_variable woken_;
  FakeCareerStore store_;
  std::map<std::string, ScriptedAnswer> scripts_;  // by "METHOD pattern"
  std::vector<FakeCareerRequest> journal_;
  std::set<std::string> held_players_;
  bool stopping_ = false;
};

}  // namespace vek::test
