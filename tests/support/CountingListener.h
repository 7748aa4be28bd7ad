#pragma once
// A port of this machine where something listens, on 127.0.0.1 and on ::1 (where the machine has
// it), and counts every connection made to it: the place an empty backend host would reach, since
// a resolver takes an empty name for the local host. It reads nothing and answers nothing.
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace vek::test {

class CountingListener {
 public:
  // On a port reserved for this test program (ReservedPort).
  CountingListener();
  ~CountingListener();
  CountingListener(const CountingListener&) = delete;
  CountingListener& operator=(const CountingListener&) = delete;

  std::uint16_t Port() const { return port_; }
  // Connections accepted so far, on either address.
  int Connections() const { return connections_.load(); }

 private:
  void Accept(boost::asio::ip::tcp::acceptor& acceptor);

  boost::asio::io_context io_;
  std::uint16_t port_ = 0;
  std::vector<std::unique_ptr<boost::asio::ip::tcp::acceptor>> acceptors_;
  std::atomic<int> connections_{0};
  std::thread thread_;
};

}  // namespace vek::test
