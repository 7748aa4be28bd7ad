#pragma once
// An outside HTTP service played inside the test: a cpp-httplib server on 127.0.0.1, on a port it
// bound itself, that records every request, answers POST and PUT with 200 (or the status and body
// it was given) and GET with the status and body it was given (404 until then) - or, once told
// to, holds requests unanswered until released.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace vek::test {

struct HttpRequest {
  std::string path;
  std::string body;
  std::string method;
  // The request line's target as sent, before any percent-decoding.
  std::string target;
  std::string authorization;
  std::string content_type;
};
using HttpPost = HttpRequest;

class HttpBackend {
 public:
  HttpBackend();
  // With threads enough to hold this many requests at once (the HTTP library's own count, 8 here,
  // otherwise): for a test that must see every request the server sends side by side.
  explicit HttpBackend(std::size_t threads);
  // Releases held requests and stops the server.
  ~HttpBackend();
  HttpBackend(const HttpBackend&) = delete;
  HttpBackend& operator=(const HttpBackend&) = delete;

  std::uint16_t Port() const { return port_; }
  std::vector<HttpPost> Posts() const;
  // Every request so far, whatever its method, in order.
  std::vector<HttpRequest> Requests() const;
  // The paths of the GET requests so far, in order.
  std::vector<std::string> Gets() const;
  // Every later GET is answered with this status and body (as application/json).
  void AnswerGets(int status, std::string body);
  // Every later POST and PUT is answered with this status and body (as application/json).
  void AnswerPosts(int status, std::string body);
  // From now on every request is recorded and then held without an answer until Release.
  void HoldRequests();
  void Release();
  // Answers the requests held now; later ones are still held.
  void ReleaseHeld();
  // Requests that arrived and are being held.
  std::size_t Held() const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::uint16_t port_ = 0;
  std::thread thread_;
  // Holds the request in hand while hold_ is set; called with mutex_ locked.
  void HoldIfAsked(std::unique_lock<std::mutex>& lock);
  // Records the request and answers it with the status and body given for its method.
  void Answer(const httplib::Request& request, httplib::Response& response);

  // Guards requests_, the answers, hold_ and held_; held requests wait on released_.
  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::vector<HttpRequest> requests_;
  int get_status_ = 404;
  std::string get_body_;
  int post_status_ = 200;
  std::string post_body_;
  bool hold_ = false;
  std::size_t held_ = 0;
  // Counts the ReleaseHeld calls: a request is held until the round it arrived in ends.
  std::uint64_t hold_round_ = 0;
};

}  // namespace vek::test
