/*
 * Binds one acceptor per loopback address on a reserved port, all driven by one io_context that a
 * background thread runs. Each acceptor re-arms its own accept after every connection, and
 * connections_ is atomic because that thread counts while tests read it. The destructor stops the
 * context and joins the thread.
 */
#include "support/CountingListener.h"

#include <boost/asio/ip/address.hpp>
#include <boost/system/error_code.hpp>
#include <boost/system/system_error.hpp>
#include <string_view>

#include "support/FreePort.h"

namespace vek::test {

CountingListener::CountingListener() : port_(ReservedPort()) {
  for (const char* address : {"127.0.0.1", "::1"}) {
    auto acceptor = std::make_unique<boost::asio::ip::tcp::acceptor>(io_);
    const boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::make_address(address), port_);
    boost::system::error_code error;
    acceptor->open(endpoint.protocol(), error);
    if (!error) acceptor->set_option(boost::asio::ip::tcp::acceptor::reuse_address(true), error);
    if (!error) acceptor->bind(endpoint, error);
    if (!error) acceptor->listen(boost::asio::socket_base::max_listen_connections, error);
    // A failed step makes every later step skip, so one error reaches here; only the IPv4 address
    // must bind.
    if (error && std::string_view(address) == "127.0.0.1") throw boost::system::system_error(error);
    // A machine without ::1 is reached on 127.0.0.1 alone.
    if (error) continue;
    Accept(*acceptor);
    acceptors_.push_back(std::move(acceptor));
  }
  // Started only after the accepts are armed, so run finds work waiting and does not return at
  // once.
  thread_ = std::thread([this] { io_.run(); });
}

CountingListener::~CountingListener() {
  io_.stop();
  thread_.join();
}

void CountingListener::Accept(boost::asio::ip::tcp::acceptor& acceptor) {
  acceptor.async_accept(
      [this, &acceptor](const boost::system::error_code& error, boost::asio::ip::tcp::socket socket) {
        // An error, as when the context stops, ends this acceptor's chain without re-arming it.
        if (error) return;
        ++connections_;
        boost::system::error_code ignored;
        socket.close(ignored);
        Accept(acceptor);
      });
}

}  // namespace vek::test
