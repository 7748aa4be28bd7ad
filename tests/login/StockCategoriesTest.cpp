// The stock categories a player is offered follow the player's role, asked of a roles backend
// played here by a small HTTP server on 127.0.0.1.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "login/RoleService.h"
#include "login/StockCategories.h"

namespace vek::test {
namespace {
namespace stock_categories_test {

// Stands in for the roles API: it records each requested name with its Authorization header and
// answers by name, with one name for each way a reply can go wrong.
class RolesBackend {
 public:
  RolesBackend() {
    server_.Get(R"(/api/vek/v1/roles/(.*))",
                [this](const httplib::Request& request, httplib::Response& response) {
                  // (.*) takes everything after "roles/", slashes included, so the recorded name
                  // is the decoded path tail exactly as the server received it.
                  const std::string name = request.matches[1];
                  {
                    std::lock_guard lock(mutex_);
                    seen_.push_back({name, request.get_header_value("Authorization")});
                  }
                  if (name == "missing") {
                    response.status = 404;
                    // The body is a valid role, so only the 404 status can make the client answer
                    // "Invalid".
                    response.set_content(R"({"role":"Developer"})", "application/json");
                  } else if (name == "broken") {
                    response.set_content("<html>", "text/html");
                  } else if (name == "no_role") {
                    response.set_content(R"({"name":"no_role"})", "application/json");
                  } else {
                    // "lower" sends a role that differs from "TeamMember" only in case.
                    const std::string role = name == "team"    ? "TeamMember"
                                             : name == "dev"   ? "Developer"
                                             : name == "donor" ? "Donator"
                                             : name == "lower" ? "teammember"
                                                               : "Default";
                    response.set_content(R"({"role":")" + role + R"("})", "application/json");
                  }
                });
    // Any free port on loopback, so tests running at the same time do not collide.
    port_ = server_.bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks, so the server loop runs on its own thread.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // A stop before the loop runs would be lost.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // stop ends the listen loop so the join can return.
  ~RolesBackend() {
    server_.stop();
    thread_.join();
  }
  int Port() const { return port_; }
  // Handlers run on the server thread, so a copy is taken under the lock.
  std::vector<std::pair<std::string, std::string>> Seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> seen_;
};

TEST(StockCategories, FollowThePlayersRole) {
  RolesBackend backend;
  const server::RoleService roles(server::ApiEndpointConfig{"127.0.0.1", backend.Port(), "roles-token"});
  using List = std::vector<std::string>;
  struct Case {
    std::string player;
    List categories;
  };
  const std::vector<Case> cases = {
      {"team", {"default", "premium", "special", "unusable"}},
      {"dev", {"default", "premium", "special", "unusable"}},
      {"donor", {"default", "premium"}},
      {"plain", {"default"}},
      {"lower", {"default"}},    // role names compare case-sensitively
      {"missing", {"default"}},  // not 200: "Invalid"
      {"broken", {"default"}},   // not JSON: "Invalid"
      {"no_role", {"default"}},  // no "role": "Invalid"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.player);
    EXPECT_EQ(server::GetStockCategoriesForPlayer(roles, c.player), c.categories);
  }
  // The header must hold the configured token exactly, with nothing added before it.
  for (const auto& [name, token] : backend.Seen()) EXPECT_EQ(token, "roles-token") << name;
}

// The backend is destroyed before use, leaving a port where its server no longer runs.
TEST(StockCategories, ABackendThatIsDownGivesTheDefaultCategory) {
  int port = 0;
  {
    RolesBackend gone;
    port = gone.Port();
  }
  const server::RoleService roles(server::ApiEndpointConfig{"127.0.0.1", port, ""});
  // A failed connection gives the same "Invalid" role as a bad reply, which falls back to the
  // default category only.
  EXPECT_EQ(roles.GetRoleName("anyone"), "Invalid");
  EXPECT_EQ(server::GetStockCategoriesForPlayer(roles, "anyone"), std::vector<std::string>{"default"});
}

TEST(StockCategories, ANameCannotReachAnotherPath) {
  RolesBackend backend;
  const server::RoleService roles(server::ApiEndpointConfig{"127.0.0.1", backend.Port(), ""});
  // If '?' and '#' reached the server unencoded, it would read them as a query and a fragment, and
  // the recorded name would be cut short.
  roles.GetRoleName("a/../../x?y=1#z");
  const auto seen = backend.Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, "a/../../x?y=1#z") << "the whole name arrives as one path segment";
}

}  // namespace stock_categories_test
}  // namespace
}  // namespace vek::test
