#include "webapi/HttpListener.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include <spdlog/logger.h>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/strand.hpp>

#include "core/OpenFileLimit.h"
#include "webapi/HttpSession.h"
#include "webapi/WebApiLimits.h"

namespace vek::server {

namespace {

using boost::asio::ip::tcp;

// Half the open-files limit for the web API's own connections at most, so a low limit still leaves
// the game port its players.
std::size_t ConnectionsWithin(std::size_t descriptor_limit) {
  return std::clamp<std::size_t>(descriptor_limit / 2, 1, kMaxHttpConnections);
}

}  // namespace

HttpListener::HttpListener(boost::asio::any_io_executor io, std::shared_ptr<IHttpHandler> handler,
                           std::size_t descriptor_limit, std::shared_ptr<spdlog::logger> logger,
                           std::shared_ptr<const Clock> clock)
    : io_(std::move(io)),
      handler_(std::move(handler)),
      logger_(std::move(logger)),
      clock_(std::move(clock)),
      descriptor_ceiling_(descriptor_limit - descriptor_limit / kDescriptorReserveDivisor),
      table_(std::make_shared<HttpConnectionTable>(kMaxConnectionsPerAddress,
                                                   ConnectionsWithin(descriptor_limit))),
      acceptor_(boost::asio::make_strand(io_)),
      descriptor_wait_(acceptor_.get_executor()) {}

bool HttpListener::Listen(std::uint16_t port) {
  std::lock_guard lock(mutex_);
  boost::system::error_code error;
  const tcp::endpoint where(tcp::v4(), port);
  const char* step = "open";
  acceptor_.open(where.protocol(), error);
  if (!error) {
    // Without SO_REUSEPORT: a second server on the same port must fail to bind, not take a share
    // of the first one's connections.
    step = "set_option";
    acceptor_.set_option(tcp::acceptor::reuse_address(true), error);
  }
  if (!error) {
    step = "bind";
    acceptor_.bind(where, error);
  }
  if (!error) {
    step = "listen";
    acceptor_.listen(kHttpListenBacklog, error);
  }
  if (error) {
    // The port, the listener and the system's reason: a bare "Address already in use" does not
    // say which of the server's ports another program holds.
    logger_->error("web API port {}: {}: {}", port, step, error.message());
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    return false;
  }
  port_ = acceptor_.local_endpoint(error).port();
  return !error;
}

void HttpListener::Start() {
  boost::asio::dispatch(acceptor_.get_executor(), [self = shared_from_this()] { self->Accept(); });
}

void HttpListener::Stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    descriptor_wait_.cancel();
  }
  for (const auto& connection : table_->Open()) connection->Close();
}

void HttpListener::Accept() {
  if (!DescriptorsToSpare()) return WaitForDescriptors();
  std::lock_guard lock(mutex_);
  if (stopped_) return;
  // The accept completes on the new connection's own strand, so its session starts right there
  // rather than on another thread.
  const boost::asio::any_io_executor strand = boost::asio::make_strand(io_);
  acceptor_.async_accept(strand, boost::asio::bind_executor(
                                     strand, [self = shared_from_this()](
                                                 const boost::system::error_code& error, tcp::socket socket) {
                                       self->OnAccepted(error, std::move(socket));
                                     }));
}

void HttpListener::OnAccepted(const boost::system::error_code& error, tcp::socket socket) {
  if (error == boost::asio::error::operation_aborted) return;
  if (!error) {
    ++accepts_since_count_;
    // Admitted in the order they came, so the bounds count them in that order; served while the
    // next one is taken.
    const std::shared_ptr<HttpSession> session = Admit(std::move(socket));
    Accept();
    if (session) session->Start();
    return;
  }
  // Out of descriptors after all, or a connection gone before it was taken: look again shortly.
  WaitForDescriptors();
}

std::shared_ptr<HttpSession> HttpListener::Admit(tcp::socket socket) {
  boost::system::error_code error;
  const tcp::endpoint peer = socket.remote_endpoint(error);
  if (error) return nullptr;
  auto session = std::make_shared<HttpSession>(std::move(socket), peer.address(), handler_, table_);
  HttpConnectionTable::Entry entry = table_->Enter(peer.address(), session);
  if (entry.displaced) {
    entry.displaced->Close();
    Count(Refusal::Displaced);
  }
  switch (entry.admission) {
    case HttpConnectionTable::Admission::Admitted:
      session->Admitted(entry.id);
      return session;
    case HttpConnectionTable::Admission::AddressFull:
      Count(Refusal::AddressFull);
      return nullptr;
    case HttpConnectionTable::Admission::Full:
      Count(Refusal::Full);
      return nullptr;
  }
  return nullptr;
}

bool HttpListener::DescriptorsToSpare() {
  if (accepts_since_count_ > 0 && accepts_since_count_ < kAcceptsPerDescriptorCount) return true;
  const std::optional<std::size_t> open = CountOpenDescriptors();
  const bool spare = open && *open < descriptor_ceiling_;
  if (spare) {
    accepts_since_count_ = 0;
    return true;
  }
  const Clock::TimePoint now = clock_->Now();
  std::lock_guard lock(refusals_mutex_);
  if (descriptor_line_.Due(now, kRefusedConnectionLogInterval)) {
    logger_->warn(
        "WebApiServer: Accepting no connections while descriptors are short ({} of {} may be open); the game port keeps its reserve",
        open ? std::to_string(*open) : std::string("all"), descriptor_ceiling_);
  }
  return false;
}

void HttpListener::WaitForDescriptors() {
  std::lock_guard lock(mutex_);
  if (stopped_) return;
  // Counted afresh once the wait is over.
  accepts_since_count_ = 0;
  descriptor_wait_.expires_after(kDescriptorRecheckPause);
  descriptor_wait_.async_wait([self = shared_from_this()](const boost::system::error_code& error) {
    if (error) return;
    self->Accept();
  });
}

void HttpListener::Count(Refusal refusal) {
  const Clock::TimePoint now = clock_->Now();
  std::lock_guard lock(refusals_mutex_);
  refusals_.Add(static_cast<std::size_t>(refusal));
  const std::optional<RefusalCounts::Totals> due = refusals_.Due(now, kRefusedConnectionLogInterval);
  if (!due) return;
  const auto& counts = *due;
  logger_->warn(
      "WebApiServer: Refused {} connection(s) beyond the {} an address may hold and {} beyond the {} in all, and closed {} connection(s) still waiting for a request to make room, since the last report",
      counts[static_cast<std::size_t>(Refusal::AddressFull)], kMaxConnectionsPerAddress,
      counts[static_cast<std::size_t>(Refusal::Full)], table_->MaxTotal(),
      counts[static_cast<std::size_t>(Refusal::Displaced)]);
}

}  // namespace vek::server
