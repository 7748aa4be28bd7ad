/*
 * Binds an httplib server on loopback and runs its loop on thread_; every GET, POST and PUT goes
 * through Answer under mutex_, which records it and then holds it, drips, streams or answers
 * plainly as the test last set. Held requests, drips and open streams all wait on released_, so
 * Release, called by the destructor before the server stops, frees them all.
 */
#include "support/HttpBackend.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "support/BindOnLoopback.h"
#include "support/WaitFor.h"

namespace vek::test {

HttpBackend::HttpBackend() : HttpBackend(0) {}

HttpBackend::HttpBackend(std::size_t threads) : server_(std::make_unique<httplib::Server>()) {
  // Without a thread count the library's own task queue stays in place.
  if (threads > 0) server_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  const auto answer = [this](const httplib::Request& request, httplib::Response& response) {
    Answer(request, response);
  };
  server_->Get(".*", answer);
  server_->Post(".*", answer);
  server_->Put(".*", answer);
  port_ = BindOnLoopback(*server_, "HttpBackend");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // A stop before the loop runs would be lost.
  if (!WaitFor([this] { return server_->is_running(); }))
    throw std::runtime_error("HttpBackend did not start");
}

HttpBackend::~HttpBackend() {
  Release();
  server_->stop();
  thread_.join();
}

void HttpBackend::HoldIfAsked(std::unique_lock<std::mutex>& lock) {
  if (!hold_) return;
  const std::uint64_t round = hold_round_;
  ++held_;
  // Wakes when the hold ends or a ReleaseHeld advances the round. Two requests held in round 0
  // make held_ 2; ReleaseHeld sets the round to 1 and held_ to 0, so neither decrements it on
  // waking, and a third request held next counts as 1.
  released_.wait(lock, [this, round] { return !hold_ || hold_round_ != round; });
  // ReleaseHeld has already stopped counting the requests of its round.
  if (hold_round_ == round) --held_;
}

void HttpBackend::Answer(const httplib::Request& request, httplib::Response& response) {
  std::unique_lock lock(mutex_);
  // Recorded before any hold, so Requests shows a held request at once.
  requests_.push_back({request.path, request.body, request.method, request.target,
                       request.get_header_value("Authorization"), request.get_header_value("Content-Type")});
  HoldIfAsked(lock);
  if (drip_) return Drip(response);
  if (stream_) return Stream(response);
  const bool get = request.method == "GET";
  response.status = get ? get_status_ : post_status_;
  const std::string& body = get ? get_body_ : post_body_;
  // A POST or PUT with an empty body gets its status alone, while a GET always carries a body,
  // empty or not.
  if (!body.empty() || get) response.set_content(body, "application/json");
}

std::vector<std::string> HttpBackend::Gets() const {
  std::vector<std::string> paths;
  for (const HttpRequest& request : Requests()) {
    if (request.method == "GET") paths.push_back(request.path);
  }
  return paths;
}

std::vector<HttpRequest> HttpBackend::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void HttpBackend::AnswerPosts(int status, std::string body) {
  std::lock_guard lock(mutex_);
  post_status_ = status;
  post_body_ = std::move(body);
}

void HttpBackend::AnswerGets(int status, std::string body) {
  std::lock_guard lock(mutex_);
  get_status_ = status;
  get_body_ = std::move(body);
}

std::vector<HttpPost> HttpBackend::Posts() const {
  std::vector<HttpPost> posts;
  for (const HttpRequest& request : Requests()) {
    if (request.method == "POST") posts.push_back(request);
  }
  return posts;
}

void HttpBackend::HoldRequests() {
  std::lock_guard lock(mutex_);
  hold_ = true;
}

void HttpBackend::Release() {
  {
    std::lock_guard lock(mutex_);
    hold_ = false;
    drip_ = false;
    stream_.reset();
  }
  released_.notify_all();
}

void HttpBackend::ReleaseHeld() {
  {
    std::lock_guard lock(mutex_);
    ++hold_round_;
    held_ = 0;
  }
  released_.notify_all();
}

std::size_t HttpBackend::Held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

void HttpBackend::DripAnswers() {
  std::lock_guard lock(mutex_);
  drip_ = true;
}

std::size_t HttpBackend::Dripping() const {
  std::lock_guard lock(mutex_);
  return dripping_;
}

void HttpBackend::Drip(httplib::Response& response) {
  ++dripping_;
  response.status = 200;
  response.set_content_provider(
      kDripBodyLength, "application/json",
      [this](std::size_t, std::size_t, httplib::DataSink& sink) { return DripOneByte(sink); },
      [this](bool) {
        // Runs when the library has finished with the answer, whole or cut, so the count drops as
        // the answer ends.
        std::lock_guard lock(mutex_);
        --dripping_;
      });
}

bool HttpBackend::DripOneByte(httplib::DataSink& sink) {
  if (!sink.write(" ", 1)) return false;
  std::unique_lock lock(mutex_);
  // The pause is cut short by the end of the drip, not by a spurious wake.
  released_.wait_for(lock, kDripPause, [this] { return !drip_; });
  // A false return after Release ends the answer well short of its announced kDripBodyLength
  // bytes.
  return drip_;
}

void HttpBackend::StreamAnswers(StreamedAnswer answer) {
  std::lock_guard lock(mutex_);
  stream_ = answer;
}

std::size_t HttpBackend::StreamsTakenWhole() const {
  std::lock_guard lock(mutex_);
  return streams_whole_;
}

std::size_t HttpBackend::StreamsCut() const {
  std::lock_guard lock(mutex_);
  return streams_cut_;
}

namespace {

// The block a streamed body is sent in.
constexpr std::size_t kStreamBlock = 64 * 1024;
// What a content length that never ends announces: far beyond any bound of a client.
constexpr std::size_t kEndlessLength = std::size_t{1} << 40;

}  // namespace

void HttpBackend::Stream(httplib::Response& response) {
  // A copy, so a Release resetting stream_ does not change an answer already begun.
  const StreamedAnswer answer = *stream_;
  response.status = 200;
  const auto from = [this, answer](std::size_t offset, httplib::DataSink& sink) {
    return StreamFrom(answer, offset, sink);
  };
  if (answer.framing == Framing::Chunked) {
    response.set_chunked_content_provider("application/json", from);
    return;
  }
  // An answer that does not end announces 2^40 bytes, so the client keeps waiting for more after
  // the last block.
  const std::size_t length = answer.ends ? answer.bytes : kEndlessLength;
  response.set_content_provider(
      length, "application/json",
      [from](std::size_t offset, std::size_t, httplib::DataSink& sink) { return from(offset, sink); });
}

bool HttpBackend::StreamFrom(const StreamedAnswer& answer, std::size_t offset, httplib::DataSink& sink) {
  static const std::string block(kStreamBlock, 'x');
  if (offset < answer.bytes) {
    // With 150000 bytes, offsets 0, 65536 and 131072 send 65536, 65536 and 18928 bytes; the last
    // reaches the end, so the answer counts as whole.
    const std::size_t size = std::min(kStreamBlock, answer.bytes - offset);
    const bool written = sink.write(block.data(), size);
    std::lock_guard lock(mutex_);
    if (!written) ++streams_cut_;
    if (written && offset + size == answer.bytes) ++streams_whole_;
    return written;
  }
  if (answer.ends) {
    sink.done();
    return true;
  }
  std::unique_lock lock(mutex_);
  // An answer that does not end waits here until Release resets stream_; returning false then ends
  // the answer.
  released_.wait(lock, [this] { return !stream_; });
  return false;
}

}  // namespace vek::test
