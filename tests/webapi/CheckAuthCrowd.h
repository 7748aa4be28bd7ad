#pragma once
// Crowds of account checks on connections of their own, as a web API test sends them, and what the
// server answers a check that finds no room.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "RawConnection.h"
#include "webapi/WebApiLimits.h"

namespace vek::test {

inline const std::string kSuccess =
    R"({"status":200,"message":"Welcome","auth_status":"Success","access_level":"Regular","account_id":7})";

// An account check, kept alive, on a connection of its own from the given address.
inline std::unique_ptr<RawConnection> AskCheckAuth(std::uint16_t port, const std::string& from,
                                                   const std::string& name) {
  const std::string body = nlohmann::json{{"username", name}, {"password", "secret"}}.dump();
  auto connection = std::make_unique<RawConnection>(port, from);
  connection->Send(
      "POST /vek/api/v1/checkAuth HTTP/1.1\r\nHost: vek\r\nContent-Type: application/json\r\n"
      "Content-Length: " +
      std::to_string(body.size()) + "\r\n\r\n" + body);
  return connection;
}

// Whether text is the refusal of a request that found no room on the pool: come back later, and the
// connection closes.
inline bool IsComeBackLater(const std::string& text) {
  return text.rfind("HTTP/1.1 503 ", 0) == 0 &&
         text.find("\r\nRetry-After: " + std::to_string(server::kWebPoolRetryAfter.count()) + "\r\n") !=
             std::string::npos &&
         text.find("\r\nConnection: close\r\n") != std::string::npos;
}

// The connections the server has answered or closed by now.
inline std::size_t AnsweredCount(const std::vector<std::unique_ptr<RawConnection>>& connections) {
  std::size_t answered = 0;
  for (const auto& connection : connections) answered += connection->Answered();
  return answered;
}

// "127.0.<first + i>.1" for i in [0, count).
inline std::vector<std::string> Addresses(int first, int count) {
  std::vector<std::string> addresses;
  for (int i = first; i < first + count; ++i) addresses.push_back("127.0." + std::to_string(i) + ".1");
  return addresses;
}

// Each address asks as many account checks as given, under names of their own.
inline std::vector<std::unique_ptr<RawConnection>> AskFrom(std::uint16_t port,
                                                           const std::vector<std::string>& addresses,
                                                           std::size_t per_address) {
  std::vector<std::unique_ptr<RawConnection>> connections;
  for (const std::string& from : addresses) {
    for (std::size_t i = 0; i < per_address; ++i) {
      connections.push_back(AskCheckAuth(port, from, "user" + std::to_string(connections.size())));
    }
  }
  return connections;
}

}  // namespace vek::test
