#include "support/FuzzTransport.h"

#include "core/CoreHandlers.h"

#include <atomic>

#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include "core/KeepAliveHandler.h"

namespace vek::fuzz {

std::shared_ptr<const rivo::HandlerSystem> ServerHandlers(std::shared_ptr<const server::Clock> clock) {
  auto handlers = std::make_shared<rivo::HandlerSystem>(server::SignedPlayerGate());
  server::RegisterCoreHandlers(*handlers, server::CoreArea{std::move(clock)});
  return handlers;
}

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// 2024-01-01 in 100-ns ticks since 1601, a plausible wall-clock reading.
constexpr std::int64_t kClockStart = 133'485'408'000'000'000;
constexpr std::int64_t kEarly = server::kEarlyKeepAliveTicks;

// Half the early limit per reading and a whole one more every third: some gaps between two
// ticks count as early, some do not.
std::int64_t Reading(std::int64_t n) {
  return kClockStart + n * (kEarly / 2) + (n / 3) * kEarly;
}

}  // namespace

std::shared_ptr<spdlog::logger> MakeNullLogger(const std::string& name) {
  auto logger = std::make_shared<spdlog::logger>(name, std::make_shared<spdlog::sinks::null_sink_mt>());
  logger->set_level(spdlog::level::trace);
  return logger;
}

void SilenceDefaultLogger() {
  spdlog::set_default_logger(MakeNullLogger("fuzz-default"));
}

std::int64_t SteppingClock::WallTicks() const {
  return Reading(readings_.fetch_add(1));
}

LoopbackListener::LoopbackListener(asio::io_context& io)
    : io_(io), acceptor_(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {}

LoopbackListener::Pair LoopbackListener::Connect(const asio::ip::address_v4& from) {
  tcp::socket client(io_);
  client.open(tcp::v4());
  client.bind(tcp::endpoint(from, 0));
  tcp::socket server(io_);
  // Both sides asynchronously: a blocking connect or accept fails with EINTR when the fuzzer's
  // timer signal arrives, and a connect cannot simply be repeated.
  boost::system::error_code connect_error = asio::error::would_block;
  boost::system::error_code accept_error = asio::error::would_block;
  client.async_connect(acceptor_.local_endpoint(),
                       [&](const boost::system::error_code& ec) { connect_error = ec; });
  acceptor_.async_accept(server, [&](const boost::system::error_code& ec) { accept_error = ec; });
  while (connect_error == asio::error::would_block || accept_error == asio::error::would_block) {
    if (io_.run_one() == 0) break;
  }
  io_.restart();
  if (connect_error) throw boost::system::system_error(connect_error, "loopback connect");
  if (accept_error) throw boost::system::system_error(accept_error, "loopback accept");
  return {std::move(client), std::move(server)};
}

void AbortSocket(tcp::socket& socket) {
  boost::system::error_code ignored;
  socket.set_option(asio::socket_base::linger(true, 0), ignored);
  socket.close(ignored);
}

}  // namespace vek::fuzz
