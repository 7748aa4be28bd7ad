#pragma once
// One backend answer's body, read into memory up to a bound: a body announced longer is refused
// before any of it is read, and one sent longer ends the call at the byte past the bound, so a
// backend that sends without end holds no more of the server's memory than the bound.
#include <cstddef>
#include <string>
#include <string_view>

#include "core/CoreLimits.h"

namespace httplib {
struct Request;
}  // namespace httplib

namespace vek::server {

class BoundedBody {
 public:
  explicit BoundedBody(std::size_t bound = kMaxApiAnswerBytes) : bound_(bound) {}
  BoundedBody(const BoundedBody&) = delete;
  BoundedBody& operator=(const BoundedBody&) = delete;

  // Makes the request's answer come here; this must outlive the request. The library then reports
  // a call cut at the bound as canceled.
  void Receive(httplib::Request& request);
  // Whether the answer ran past the bound.
  bool Overflowed() const { return overflowed_; }
  std::string Take() { return std::move(body_); }

 private:
  std::size_t bound_;
  std::string body_;
  bool overflowed_ = false;
};

// The words of an answer cut at the bound: "an answer over 4194304 bytes from 127.0.0.1:27579".
std::string AnswerOverTheBound(std::string_view where);

}  // namespace vek::server
