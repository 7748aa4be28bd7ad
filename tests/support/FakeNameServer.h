#pragma once
// A name server played inside the test on a UDP port of 127.0.0.1, for the client's look-ups: one
// that never answers (a name server gone silent), one that answers every question with a refusal
// or another error, one whose every answer is cut short (so that the client asks again over TCP,
// where nobody answers), or one that knows a few names' addresses and answers "no such name" for
// every other.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace vek::test {

enum class NameServerManner {
  Silent,               // reads every question and answers none
  Refusing,             // answers every question REFUSED
  NameExists,           // answers every question YXDOMAIN
  NotAuthoritative,     // answers every question NOTAUTH
  Knowing,              // answers the names it knows with their addresses, every other NXDOMAIN
  TruncatedTcpRefused,  // answers every question over UDP cut short (TC), and refuses TCP at its port
  TruncatedTcpClosed,   // the same, and closes each TCP connection once it has read the question
};

class FakeNameServer {
 public:
  // known: with Knowing, each name (as asked, without the final dot) and its addresses, IPv4 or
  // IPv6, separated by commas ("127.0.0.1", "0.0.0.0,::1"): each answered to the question of its
  // kind.
  explicit FakeNameServer(NameServerManner manner, std::map<std::string, std::string> known = {});
  ~FakeNameServer();
  FakeNameServer(const FakeNameServer&) = delete;
  FakeNameServer& operator=(const FakeNameServer&) = delete;

  std::uint16_t Port() const { return port_; }
  // Where a client asks it, "127.0.0.1:5353".
  std::string Address() const;
  // Questions received so far, over UDP and TCP.
  std::size_t Questions() const;

 private:
  void Serve();
  // Reads the question a TCP client sends, and closes the connection unanswered.
  void CloseUnanswered();
  std::string AnswerTo(const std::string& question) const;

  NameServerManner manner_;
  std::map<std::string, std::string> known_;
  int socket_ = -1;
  // Bound to the UDP socket's port, so that nothing else answers TCP there; listening only when
  // the TCP connections are to be closed.
  int tcp_ = -1;
  int wake_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::size_t questions_ = 0;
  std::thread server_;
};

}  // namespace vek::test
