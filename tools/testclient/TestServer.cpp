#include "testclient/TestServer.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string_view>

#include <spdlog/spdlog.h>
#include <boost/asio/ip/udp.hpp>

#include "wire/Endian.h"
#include "wire/rivo/Addresses.h"
#include "wire/rivo/DatagramClient.h"

namespace vek::testclient {

namespace asio = boost::asio;
using asio::ip::tcp;
using asio::ip::udp;
using boost::system::error_code;

namespace {
// Another program may hold the UDP side of the port the system picked for TCP; try again.
constexpr int kPortAttempts = 50;
// Where a datagram's header names its connection: after the length word and three header words.
constexpr std::size_t kDatagramIdOffset = 16;

udp::endpoint EndpointKey(const udp::endpoint& endpoint) {
  return udp::endpoint(rivo::PlainAddress(endpoint.address()), endpoint.port());
}
// How long the shutdown waits for the I/O threads to run out of work before stopping them.
constexpr auto kDrainTime = std::chrono::seconds(10);
}  // namespace

TestServer::TestServer(TestServerOptions options)
    : options_(std::move(options)), work_(asio::make_work_guard(io_)), acceptor_(io_) {
  const auto address = asio::ip::make_address(options_.address);
  udp::socket udp_socket(io_);
  for (int attempt = 0;; ++attempt) {
    acceptor_.open(address.is_v4() ? tcp::v4() : tcp::v6());
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    acceptor_.bind(tcp::endpoint(address, 0));
    acceptor_.listen(asio::socket_base::max_listen_connections);
    port_ = acceptor_.local_endpoint().port();
    error_code ec;
    udp_socket.open(address.is_v4() ? udp::v4() : udp::v6());
    udp_socket.bind(udp::endpoint(address, port_), ec);
    if (!ec) break;
    udp_socket.close();
    acceptor_.close();
    if (attempt + 1 == kPortAttempts) throw boost::system::system_error(ec, "TestServer bind");
  }
  udp_ = std::make_unique<rivo::DatagramConnection>(
      std::move(udp_socket), [this](const udp::endpoint& sender, std::vector<std::uint8_t>& buffer,
                                    std::size_t bytes) { OnDatagram(sender, buffer, bytes); });
  udp_ready_ = udp_.get();

  for (std::size_t i = 0; i < options_.io_threads; ++i) {
    ++running_threads_;
    threads_.emplace_back([this] { RunIo(); });
  }
  accept_thread_ = std::thread([this] { AcceptLoop(); });
}

TestServer::~TestServer() {
  StopAccepting();
  udp_ready_ = nullptr;
  udp_->Close();
  std::vector<std::shared_ptr<rivo::DualConnection>> listed;
  {
    std::lock_guard lock(mutex_);
    listed.swap(listed_);
    by_endpoint_.clear();
  }
  for (const auto& connection : listed) connection->Close();
  listed.clear();
  udp_.reset();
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

void TestServer::AcceptLoop() {
  for (;;) {
    tcp::socket socket(io_);
    error_code ec;
    acceptor_.accept(socket, ec);
    if (stopping_) return;
    if (ec) continue;
    try {
      OnAccepted(std::move(socket));
    } catch (const std::exception& e) {
      spdlog::error("TestServer: accepting a connection failed: {}", e.what());
    }
  }
}

// A blocking accept cannot be interrupted from another thread without a race on the acceptor, so
// the loop is woken by one last connection of its own.
void TestServer::StopAccepting() {
  stopping_ = true;
  try {
    asio::io_context io;
    tcp::socket wake(io);
    wake.connect(tcp::endpoint(asio::ip::make_address(options_.address), port_));
  } catch (const std::exception&) {
    // The loop is blocked in accept only while the port is open; a refused wake means it is not.
  }
  accept_thread_.join();
  error_code ec;
  acceptor_.close(ec);
}

void TestServer::OnAccepted(tcp::socket socket) {
  const std::uint32_t id = options_.next_id ? options_.next_id() : next_id_++;
  auto connection = std::make_shared<rivo::DualConnection>(id);
  // As the server does: the callbacks hold the connection, so it lives as long as its transport
  // can still call them.
  connection->Start(
      std::move(socket),
      [this, connection](rivo::DualConnection& c, rivo::HandlerResult result) {
        if (result != rivo::HandlerResult::Mishandled && !c.IsClosing()) return;
        CloseConnection(c.ConnectionId());
      },
      [this, connection](rivo::DualConnection& c, const error_code&) { CloseConnection(c.ConnectionId()); },
      [this, connection](rivo::DualConnection& c, const std::exception& e) {
        if (!Connection(c.ConnectionId())) return;
        std::lock_guard lock(mutex_);
        exceptions_.emplace_back(e.what());
      },
      options_.stream);
  if (options_.on_accept) options_.on_accept(connection);
  {
    std::lock_guard lock(mutex_);
    listed_.push_back(connection);
    // Forget the connections that are gone now and then, so that a long run stays flat.
    if (created_.size() % 128 == 0) std::erase_if(created_, [](const auto& weak) { return weak.expired(); });
    created_.push_back(connection);
  }
  ++accepted_;
  connection->BeginRead();
}

void TestServer::OnDatagram(const udp::endpoint& sender, std::vector<std::uint8_t>& buffer,
                            std::size_t bytes) {
  const rivo::DatagramConnection* udp = udp_ready_.load();
  if (udp == nullptr) return;
  try {
    const udp::endpoint key = EndpointKey(sender);
    std::optional<std::uint32_t> claimed_id;
    if (bytes >= kDatagramIdOffset + 4)
      claimed_id = quorvex::load_le<std::uint32_t>(buffer.data() + kDatagramIdOffset);
    // Only the connection bound to the sender, or the one whose id the datagram names, can match,
    // so those two are all that is asked.
    const auto find_first = [&](const auto& predicate) -> std::shared_ptr<rivo::DualConnection> {
      std::lock_guard lock(mutex_);
      if (const auto bound = by_endpoint_.find(key);
          bound != by_endpoint_.end() && predicate(*bound->second)) {
        return bound->second;
      }
      // An unbound sender: only binding is left, which happens once per connection.
      if (!claimed_id) return nullptr;
      const auto named = std::find_if(listed_.begin(), listed_.end(),
                                      [&](const auto& c) { return c->ConnectionId() == *claimed_id; });
      if (named == listed_.end() || !predicate(**named)) return nullptr;
      // Bound just now by the predicate.
      if ((*named)->IsDatagramPeer(sender)) by_endpoint_.emplace(key, *named);
      return *named;
    };
    const auto dispatched =
        rivo::HandleDatagram(find_first, *udp, sender, std::span<const std::uint8_t>(buffer.data(), bytes),
                             options_.datagram_types);
    if (dispatched) ++datagrams_dispatched_;
  } catch (const std::exception& e) {
    {
      std::lock_guard lock(mutex_);
      datagram_errors_.emplace_back(e.what());
    }
    throw;  // the receive loop logs it and goes on, as it does for the server
  }
}

std::shared_ptr<rivo::DualConnection> TestServer::Connection(std::uint32_t id) const {
  std::lock_guard lock(mutex_);
  for (const auto& connection : listed_) {
    if (connection->ConnectionId() == id) return connection;
  }
  return nullptr;
}

std::vector<std::shared_ptr<rivo::DualConnection>> TestServer::Connections() const {
  std::lock_guard lock(mutex_);
  return listed_;
}

std::size_t TestServer::ListedCount() const {
  std::lock_guard lock(mutex_);
  return listed_.size();
}

bool TestServer::CloseConnection(std::uint32_t id) {
  std::shared_ptr<rivo::DualConnection> connection;
  {
    std::lock_guard lock(mutex_);
    const auto it =
        std::find_if(listed_.begin(), listed_.end(), [id](const auto& c) { return c->ConnectionId() == id; });
    if (it == listed_.end()) return false;
    connection = std::move(*it);
    listed_.erase(it);
    if (const auto client = connection->GetDatagramClient()) {
      const auto bound = by_endpoint_.find(EndpointKey(client->RemoteEndpoint()));
      if (bound != by_endpoint_.end() && bound->second == connection) by_endpoint_.erase(bound);
    }
  }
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

std::size_t TestServer::EndpointHash::operator()(const udp::endpoint& endpoint) const {
  const auto& address = endpoint.address();
  std::size_t hash = 0;
  if (address.is_v4()) {
    hash = address.to_v4().to_uint();
  } else {
    const auto bytes = address.to_v6().to_bytes();
    hash = std::hash<std::string_view>()(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  return hash * 65599 + endpoint.port();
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
