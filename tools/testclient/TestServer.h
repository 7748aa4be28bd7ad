#pragma once
// A game transport server inside the test process: the server's own game listener (accept loop
// and datagram routing), four I/O threads and the connection callbacks, set up as the server does
// it, over real loopback sockets. Tests and benchmarks hang their own components on each accepted
// connection and give their own handler table; nothing of the server's services is needed.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "wire/rivo/ConnectionRegistry.h"
#include "wire/rivo/DualConnection.h"
#include "wire/rivo/GameListener.h"
#include "wire/rivo/HandlerSystem.h"
#include "wire/rivo/StreamClient.h"

namespace vek::testclient {

struct TestServerOptions {
  std::string address = "127.0.0.1";
  std::size_t io_threads = 4;
  // The handlers the connections dispatch to; an empty table when none is given.
  std::shared_ptr<const rivo::HandlerSystem> handlers;
  // Where the connections are listed (a network service's list); the server's own when null.
  rivo::ConnectionRegistry* registry = nullptr;
  rivo::StreamOptions stream{};
  // Where connection ids come from; 1, 2, 3, ... when empty.
  std::function<std::uint32_t()> next_id;
  // Runs for each accepted connection before it is listed and starts reading.
  std::function<void(const std::shared_ptr<rivo::DualConnection>&)> on_accept;
  // Runs when a connection's stream fails or a packet of it is mishandled, in place of the test
  // server's own close: the road by which a server ends a connection (tells who must hear of it,
  // then closes it), which closes nothing when another road has ended the connection already.
  std::function<void(rivo::DualConnection&, std::string_view reason)> on_end;
};

class TestServer {
 public:
  explicit TestServer(TestServerOptions options = {});
  // Closes everything and waits for the I/O threads.
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  std::uint16_t Port() const { return port_; }
  const std::string& Address() const { return options_.address; }

  std::shared_ptr<rivo::DualConnection> Connection(std::uint32_t id) const;
  std::vector<std::shared_ptr<rivo::DualConnection>> Connections() const;
  std::size_t ListedCount() const;
  // Takes the connection off the list and closes it; false when it is not listed.
  bool CloseConnection(std::uint32_t id);

  // Connection objects that still exist, whoever holds them.
  std::size_t LiveConnectionObjects();
  std::uint32_t AcceptedCount() const { return accepted_.load(); }
  // The texts of the exceptions that ended connections, in order.
  std::vector<std::string> Exceptions() const;
  // The texts of the errors raised while datagrams were handled, in order.
  std::vector<std::string> DatagramErrors() const;
  // Datagrams that reached a handler.
  std::size_t DatagramsDispatched() const { return datagrams_dispatched_.load(); }

  // Polls until predicate() holds; false when it does not within the time-out.
  static bool WaitUntil(const std::function<bool()>& predicate,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  // Ends a connection whose stream failed or whose packet was mishandled.
  void End(rivo::DualConnection& connection, std::string_view reason);
  void OnAccepted(boost::asio::ip::tcp::socket socket);
  void RunIo();

  TestServerOptions options_;
  std::shared_ptr<const rivo::HandlerSystem> handlers_;
  rivo::ConnectionRegistry own_registry_;
  rivo::ConnectionRegistry& registry_;
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
  std::atomic<std::size_t> running_threads_{0};
  std::unique_ptr<rivo::GameListener> listener_;
  std::uint16_t port_ = 0;
  std::thread accept_thread_;

  std::atomic<std::uint32_t> next_id_{1};
  std::atomic<std::uint32_t> accepted_{0};
  std::atomic<std::size_t> datagrams_dispatched_{0};

  mutable std::mutex mutex_;
  std::vector<std::weak_ptr<rivo::DualConnection>> created_;
  std::vector<std::string> exceptions_;
  std::vector<std::string> datagram_errors_;
};

}  // namespace vek::testclient
