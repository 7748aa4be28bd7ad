#pragma once
// An outside HTTP service played inside the test: a cpp-httplib server on 127.0.0.1, on a port it
// bound itself, that records every POST and answers 200 - or, once told to, holds requests
// unanswered until released.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}  // namespace httplib

namespace vek::test {

struct HttpPost {
  std::string path;
  std::string body;
};

class HttpBackend {
 public:
  HttpBackend();
  // Releases held requests and stops the server.
  ~HttpBackend();
  HttpBackend(const HttpBackend&) = delete;
  HttpBackend& operator=(const HttpBackend&) = delete;

  std::uint16_t Port() const { return port_; }
  std::vector<HttpPost> Posts() const;
  // From now on every request is recorded and then held without an answer until Release.
  void HoldRequests();
  void Release();
  // Requests that arrived and are being held.
  std::size_t Held() const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::uint16_t port_ = 0;
  std::thread thread_;
  // Guards posts_, hold_ and held_; held requests wait on released_.
  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::vector<HttpPost> posts_;
  bool hold_ = false;
  std::size_t held_ = 0;
};

}  // namespace vek::test
