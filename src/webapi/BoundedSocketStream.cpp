/*
 * Every read goes through a 4096-byte buffer that recv refills only once it is empty and poll
 * reports data within the smaller of the read time-out and what is left of the request deadline.
 * Bytes handed out count toward the head until its blank line, then toward the body. A passed
 * bound, a time-out, an error or the end of the stream sets spent_, after which reads fail.
 * BeginRequest resets the deadline and counters for each request, while bytes already buffered
 * carry over to the next.
 */
#include "webapi/BoundedSocketStream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace vek::server {

namespace {

using Clock = std::chrono::steady_clock;

// "\r\n\r\n" as the last four bytes, oldest first.
constexpr std::uint32_t kBlankLine = 0x0D0A0D0A;
// How often a wait for the next request looks whether the server stops.
constexpr std::chrono::milliseconds kStopCheckInterval{100};

bool Ready(int socket, short events, std::chrono::milliseconds timeout) {
  pollfd polled{socket, events, 0};
  // poll treats a negative time-out as waiting forever, so a passed deadline is clamped to 0,
  // which only checks readiness once; false covers both a time-out and a poll error.
  const int ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(timeout.count(), 0));
  return ::poll(&polled, 1, ms) > 0;
}

}  // namespace

std::string SocketAddressText(int socket, bool peer, int* port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  const int got = peer ? ::getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length)
                       : ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
  // A failed lookup gives the empty text and leaves the port as it was; so does a family other
  // than IPv4 or IPv6.
  if (got != 0) return "";
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    if (port) *port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    if (port) *port = ntohs(v6.sin6_port);
  }
  return text;
}

BoundedSocketStream::BoundedSocketStream(int socket, const StreamLimits& limits)
    : socket_(socket), limits_(limits) {
  BeginRequest();
}

void BoundedSocketStream::BeginRequest() {
  deadline_ = Clock::now() + limits_.request_deadline;
  in_head_ = true;
  head_tail_ = 0;
  head_bytes_ = 0;
  body_bytes_ = 0;
}

bool BoundedSocketStream::WaitForRequest(std::chrono::milliseconds idle, const std::function<bool()>& stop) const {
  // Bytes already buffered, such as a pipelined request that arrived with the last one, count as a
  // request begun, without waiting.
  if (buffered_begin_ < buffered_end_) return true;
  const auto until = Clock::now() + idle;
  while (!stop()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) return false;
    // Each poll lasts at most 100 ms so that stop() is checked that often: an idle of 250 ms polls
    // for 100, 100, then the remaining 50.
    if (Ready(socket_, POLLIN, std::min(left, kStopCheckInterval))) return true;
  }
  return false;
}

bool BoundedSocketStream::is_readable() const {
  if (buffered_begin_ < buffered_end_) return true;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
  if (left.count() <= 0) return false;
  // Bounding each wait by what is left of the deadline means a peer sending one byte just inside
  // every read time-out still runs out of time.
  return Ready(socket_, POLLIN, std::min(left, limits_.read_timeout));
}

bool BoundedSocketStream::is_writable() const {
  return Ready(socket_, POLLOUT, limits_.write_timeout);
}

bool BoundedSocketStream::Fill() {
  if (!is_readable()) return false;
  // Fill is only called with the buffer empty, so writing from offset 0 loses nothing; a 0 from
  // recv is the peer closing.
  const ssize_t n = ::recv(socket_, buffer_.data(), buffer_.size(), 0);
  if (n <= 0) return false;
  buffered_begin_ = 0;
  buffered_end_ = static_cast<std::size_t>(n);
  return true;
}

ssize_t BoundedSocketStream::read(char* ptr, size_t size) {
  if (spent_) return -1;
  // Never below zero: each read hands out at most the allowance, so a counter reaches its bound
  // exactly and allowed then becomes 0.
  const std::size_t allowed = in_head_ ? limits_.max_head_bytes - head_bytes_ : limits_.max_body_bytes - body_bytes_;
  if (allowed == 0 || (buffered_begin_ == buffered_end_ && !Fill())) {
    // The flag stays set: every later read fails at once, even with data on the socket.
    spent_ = true;
    return -1;
  }
  const std::size_t count = std::min({size, allowed, buffered_end_ - buffered_begin_});
  std::memcpy(ptr, buffer_.data() + buffered_begin_, count);
  buffered_begin_ += count;
  Account(ptr, count);
  return static_cast<ssize_t>(count);
}

void BoundedSocketStream::Account(const char* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!in_head_) {
      // Once the head has ended, the rest is added as body in one step: with count 10 and the
      // blank line ending at index 5, i is 6 and 4 bytes are added.
      body_bytes_ += count - i;
      return;
    }
    ++head_bytes_;
    // Each byte is shifted in at the low end, so after \r\n\r\n the value equals kBlankLine.
    head_tail_ = (head_tail_ << 8) | static_cast<unsigned char>(bytes[i]);
    if (head_tail_ == kBlankLine) in_head_ = false;
  }
}

ssize_t BoundedSocketStream::write(const char* ptr, size_t size) {
  // What fits now, never blocking: a peer that stops reading is given up after the write time-out.
  if (!is_writable()) return -1;
  // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; the count returned may be smaller than
  // size.
  return ::send(socket_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
}

void BoundedSocketStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  ip = SocketAddressText(socket_, true, &port);
}

void BoundedSocketStream::get_local_ip_and_port(std::string& ip, int& port) const {
  ip = SocketAddressText(socket_, false, &port);
}

}  // namespace vek::server
