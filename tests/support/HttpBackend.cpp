#include "support/HttpBackend.h"

#include <httplib.h>

#include <chrono>
#include <stdexcept>

#include "support/WaitFor.h"

namespace vek::test {

HttpBackend::HttpBackend() : server_(std::make_unique<httplib::Server>()) {
  server_->Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
    std::unique_lock lock(mutex_);
    posts_.push_back({request.path, request.body});
    HoldIfAsked(lock);
    response.status = 200;
  });
  server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    std::unique_lock lock(mutex_);
    gets_.push_back(request.path);
    HoldIfAsked(lock);
    response.status = get_status_;
    response.set_content(get_body_, "application/json");
  });
  const int port = server_->bind_to_any_port("127.0.0.1");
  if (port <= 0) throw std::runtime_error("HttpBackend: no port to bind");
  port_ = static_cast<std::uint16_t>(port);
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // A stop before the loop runs would be lost.
  if (!WaitFor([this] { return server_->is_running(); })) throw std::runtime_error("HttpBackend did not start");
}

HttpBackend::~HttpBackend() {
  Release();
  server_->stop();
  thread_.join();
}

void HttpBackend::HoldIfAsked(std::unique_lock<std::mutex>& lock) {
  if (!hold_) return;
  ++held_;
  released_.wait(lock, [this] { return !hold_; });
  --held_;
}

std::vector<std::string> HttpBackend::Gets() const {
  std::lock_guard lock(mutex_);
  return gets_;
}

void HttpBackend::AnswerGets(int status, std::string body) {
  std::lock_guard lock(mutex_);
  get_status_ = status;
  get_body_ = std::move(body);
}

std::vector<HttpPost> HttpBackend::Posts() const {
  std::lock_guard lock(mutex_);
  return posts_;
}

void HttpBackend::HoldRequests() {
  std::lock_guard lock(mutex_);
  hold_ = true;
}

void HttpBackend::Release() {
  {
    std::lock_guard lock(mutex_);
    hold_ = false;
  }
  released_.notify_all();
}

std::size_t HttpBackend::Held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

}  // namespace vek::test
