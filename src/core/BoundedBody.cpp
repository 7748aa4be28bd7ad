/*
 * Hooks a request's answer into this BoundedBody: a body whose announced length is over the bound
 * is refused, and pieces are appended only while the total fits.
 */
#include "core/BoundedBody.h"

#include <fmt/format.h>
#include <httplib.h>

#include <cstdint>

namespace vek::server {

void BoundedBody::Receive(httplib::Request& request) {
  request.response_handler = [this](const httplib::Response& response) {
    const auto announced = response.get_header_value<std::uint64_t>("Content-Length");
    overflowed_ = announced > bound_;
    return !overflowed_;
  };
  request.content_receiver = [this](const char* data, std::size_t length, std::uint64_t, std::uint64_t) {
    // This is written as a subtraction so the sum cannot overflow; body_ never grows past bound_,
    // so the subtraction cannot wrap. With a bound of 4194304 and 4194300 bytes held, a 10-byte
    // piece fails because 10 > 4.
    if (length > bound_ - body_.size()) {
      overflowed_ = true;
      return false;
    }
    body_.append(data, length);
    return true;
  };
}

std::string AnswerOverTheBound(std::string_view where) {
  return fmt::format("an answer over {} bytes from {}", kMaxApiAnswerBytes, where);
}

}  // namespace vek::server
