#pragma once
// An outside HTTP service played inside the test: a cpp-httplib server on 127.0.0.1, on a port it
// bound itself, that records every request, answers POST and PUT with 200 (or the status and body
// it was given) and GET with the status and body it was given (404 until then) - or, once told
// to, holds requests unanswered until released, answers them a byte at a time, or streams them a
// body of any length as fast as the client reads it.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
class DataSink;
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

// The pause between two bytes of a dripping answer: shorter than any client's wait for the next
// byte, so only a deadline for the whole answer ends it.
inline constexpr std::chrono::seconds kDripPause{2};
// The body a dripping answer announces: at one byte per pause, longer than any test runs.
inline constexpr std::size_t kDripBodyLength = 1'000'000;

// How a streamed answer's body is framed.
enum class Framing { ContentLength, Chunked };

// A body of so many bytes, sent as fast as the client takes them. One that does not end is then
// held open, its content length announced far beyond them or its last chunk never sent, until
// Release or the backend goes.
struct StreamedAnswer {
  std::size_t bytes;
  Framing framing;
  bool ends;
};

class HttpBackend {
 public:
  HttpBackend();
  // With threads enough to hold this many requests at once (the HTTP library's own count, 8 here,
  // otherwise): for a test that must see every request the server sends side by side.
  explicit HttpBackend(std::size_t threads);
  // Releases held requests, ends the drips and stops the server.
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
  // Releases the held requests and ends every drip (its connection closes mid-answer).
  void Release();
  // Answers the requests held now; later ones are still held.
  void ReleaseHeld();
  // Requests that arrived and are being held.
  std::size_t Held() const;
  // From now on every request is recorded and then answered with 200 and its head at once, but
  // its body one byte every kDripPause, never ending, until Release or the backend goes.
  void DripAnswers();
  // Answers dripping now.
  std::size_t Dripping() const;
  // From now on every request is recorded and then answered with 200 and this body, until Release.
  void StreamAnswers(StreamedAnswer answer);
  // Streamed answers whose every byte the client took, and those cut before that (their client
  // went away, or stopped reading).
  std::size_t StreamsTakenWhole() const;
  std::size_t StreamsCut() const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::uint16_t port_ = 0;
  std::thread thread_;
  // Holds the request in hand while hold_ is set; called with mutex_ locked.
  void HoldIfAsked(std::unique_lock<std::mutex>& lock);
  // Records the request and answers it with the status and body given for its method.
  void Answer(const httplib::Request& request, httplib::Response& response);
  // Sets a never-ending answer on response; called with mutex_ locked.
  void Drip(httplib::Response& response);
  // Sends one byte of a dripping answer and waits a pause; false once the drip has ended.
  bool DripOneByte(httplib::DataSink& sink);
  // Sets the streamed answer on response; called with mutex_ locked.
  void Stream(httplib::Response& response);
  // Sends the streamed body's next block from offset on, or holds an answer that does not end
  // once its bytes are sent; false once it is cut, held to its end or released.
  bool StreamFrom(const StreamedAnswer& answer, std::size_t offset, httplib::DataSink& sink);

  // Guards requests_, the answers, hold_, held_ and the drips; held requests and drips wait on
  // released_.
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
  bool drip_ = false;
  std::size_t dripping_ = 0;
  std::optional<StreamedAnswer> stream_;
  std::size_t streams_whole_ = 0;
  std::size_t streams_cut_ = 0;
};

}  // namespace vek::test
