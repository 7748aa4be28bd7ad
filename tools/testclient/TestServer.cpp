#include "testclient/TestServer.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include <spdlog/spdlog.h>

namespace vek::testclient {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {
// How long the shutdown waits for the I/O threads to run out of work before stopping them.
constexpr auto kDrainTime = std::chrono::seconds(10);
}  // namespace

TestServer::TestServer(TestServerOptions options)
    : options_(std::move(options)),
      handlers_(options_.handlers ? options_.handlers : std::make_shared<const rivo::HandlerSystem>()),
      registry_(options_.registry ? *options_.registry : own_registry_),
      work_(asio::make_work_guard(io_)) {
  rivo::ListenerOptions where;
  where.address = options_.address;
  where.port = 0;
  // Every dropped datagram is worth a line here: a test sends few, and reads what it sent.
  where.dropped_lines = [](const asio::ip::address&) { return std::optional<std::size_t>(0); };
  rivo::GameListener::Callbacks callbacks;
  callbacks.on_accept = [this](tcp::socket socket) {
    try {
      OnAccepted(std::move(socket));
    } catch (const std::exception& e) {
      spdlog::error("TestServer: accepting a connection failed: {}", e.what());
    }
  };
  callbacks.on_datagram_handled = [this](rivo::DualConnection&) { ++datagrams_dispatched_; };
  callbacks.on_datagram_error = [this](const std::exception& e) {
    std::lock_guard lock(mutex_);
    datagram_errors_.emplace_back(e.what());
  };
  listener_ = std::make_unique<rivo::GameListener>(io_, where, *handlers_, registry_, std::move(callbacks));
  port_ = listener_->Port();

  for (std::size_t i = 0; i < options_.io_threads; ++i) {
    ++running_threads_;
    threads_.emplace_back([this] { RunIo(); });
  }
  accept_thread_ = std::thread([this] { listener_->AcceptLoop(); });
}

TestServer::~TestServer() {
  listener_->Stop();
  accept_thread_.join();
  for (const auto& connection : registry_.Snapshot()) CloseConnection(connection->ConnectionId());
  listener_.reset();
  // Every socket is closed: the outstanding operations end, and with them the I/O threads.
  work_.reset();
  WaitUntil([this] { return running_threads_ == 0; }, kDrainTime);
  io_.stop();
  for (auto& thread : threads_) thread.join();
}

void TestServer::RunIo() {
  for (;;) {
    try {
      io_.run();
      break;
    } catch (const std::exception& e) {
      spdlog::error("TestServer: I/O thread caught: {}", e.what());
    } catch (...) {
      spdlog::error("TestServer: I/O thread caught an unknown exception");
    }
  }
  --running_threads_;
}

void TestServer::OnAccepted(tcp::socket socket) {
  const std::uint32_t id = options_.next_id ? options_.next_id() : next_id_++;
  auto connection = std::make_shared<rivo::DualConnection>(id, options_.stream.logger);
  // As the server does: the callbacks hold the connection, so it lives as long as its transport
  // can still call them.
  connection->Start(
      rivo::AcceptedSocket{std::move(socket)}, handlers_,
      [this, connection](rivo::DualConnection& c, rivo::HandlerResult result) {
        if (result != rivo::HandlerResult::Mishandled && !c.IsClosing()) return;
        End(c, "Packet mishandled");
      },
      [this, connection](rivo::DualConnection& c, const error_code&) { End(c, "TCP disconnection"); },
      [this, connection](rivo::DualConnection& c, const std::exception& e) {
        if (!Connection(c.ConnectionId())) return;
        std::lock_guard lock(mutex_);
        exceptions_.emplace_back(e.what());
      },
      options_.stream);
  if (options_.on_accept) options_.on_accept(connection);
  {
    std::lock_guard lock(mutex_);
    // Forget the connections that are gone now and then, so that a long run stays flat.
    if (created_.size() % 128 == 0) std::erase_if(created_, [](const auto& weak) { return weak.expired(); });
    created_.push_back(connection);
  }
  registry_.Add(connection);
  ++accepted_;
  connection->BeginRead();
}

std::shared_ptr<rivo::DualConnection> TestServer::Connection(std::uint32_t id) const {
  return registry_.FindById(id);
}

std::vector<std::shared_ptr<rivo::DualConnection>> TestServer::Connections() const {
  return registry_.Snapshot();
}

std::size_t TestServer::ListedCount() const {
  return registry_.Size();
}

void TestServer::End(rivo::DualConnection& connection, std::string_view reason) {
  // An ending road closes the connection only if it is the one that ends it: a road that lost the
  // race leaves it open to the winner, which may still be telling the player and the others.
  if (options_.on_end) {
    options_.on_end(connection, reason);
  } else {
    CloseConnection(connection.ConnectionId());
  }
}

bool TestServer::CloseConnection(std::uint32_t id) {
  const std::shared_ptr<rivo::DualConnection> connection = registry_.Take(id);
  if (!connection) return false;
  connection->Close();
  return true;
}

std::size_t TestServer::LiveConnectionObjects() {
  std::lock_guard lock(mutex_);
  std::erase_if(created_, [](const auto& weak) { return weak.expired(); });
  return created_.size();
}

std::vector<std::string> TestServer::Exceptions() const {
  std::lock_guard lock(mutex_);
  return exceptions_;
}

std::vector<std::string> TestServer::DatagramErrors() const {
  std::lock_guard lock(mutex_);
  return datagram_errors_;
}

bool TestServer::WaitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace vek::testclient
