#include "wire/rivo/DualConnection.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include <spdlog/spdlog.h>
#include <boost/asio/post.hpp>

#include "wire/PacketHeader.h"
#include "wire/Quorvex.h"
#include "wire/rivo/Addresses.h"
#include "wire/rivo/DatagramClient.h"
#include "wire/rivo/HandlerSystem.h"
#include "wire/rivo/StreamClient.h"

namespace rivo {

DualConnection::DualConnection(std::uint32_t connection_id, std::shared_ptr<spdlog::logger> logger)
    : connection_id_(connection_id),
      logger_(logger ? std::move(logger) : spdlog::default_logger()),
      peer_address_(std::make_unique<boost::asio::ip::address>()) {}

DualConnection::~DualConnection() = default;

void DualConnection::Start(AcceptedSocket accepted, std::shared_ptr<const HandlerSystem> handlers,
                           PacketHandledCallback on_packet_handled, ErrorCallback on_error,
                           ExceptionCallback on_exception, StreamOptions options) {
  auto hooks = std::make_shared<const Hooks>(
      Hooks{std::move(handlers), std::move(on_packet_handled), std::move(on_error), std::move(on_exception)});
  const std::weak_ptr<DualConnection> weak = weak_from_this();

  StreamClient::Callbacks callbacks;
  callbacks.on_frame = [weak, hooks](std::span<const std::uint8_t> frame) {
    const auto self = weak.lock();
    return self ? self->HandleFrame(frame, hooks) : FrameVerdict::Stop;
  };
  callbacks.on_bad_frame = [weak, hooks](const std::exception& error) {
    if (const auto self = weak.lock()) self->TakeExceptionRoad(error, *hooks);
  };
  callbacks.on_error = [weak, hooks](const boost::system::error_code& error) {
    const auto self = weak.lock();
    if (self && hooks->on_error) hooks->on_error(*self, error);
  };
  if (!options.logger) options.logger = logger_;
  stream_ = std::make_shared<StreamClient>(std::move(accepted.socket), std::move(callbacks), options);
  *peer_address_ = stream_->PeerEndpoint().address();
}

void DualConnection::BeginRead() {
  if (stream_) stream_->BeginRead();
}

void DualConnection::ResumeReading(bool read_on) {
  if (stream_) stream_->ResumeReading(read_on);
}

void DualConnection::PostToStrand(std::function<void()> work) {
  if (stream_) boost::asio::post(stream_->Strand(), std::move(work));
}

bool DualConnection::SendBytes(std::vector<std::uint8_t> packet) {
  return stream_ && stream_->SendQueuePush(std::move(packet));
}

bool DualConnection::SendShared(std::shared_ptr<const std::vector<std::uint8_t>> packet) {
  return stream_ && stream_->SendQueuePush(std::move(packet));
}

void DualConnection::Close() {
  if (stream_) stream_->Close();
}

std::shared_ptr<DatagramClient> DualConnection::GetDatagramClient() const {
  std::lock_guard lock(datagram_mutex_);
  return datagram_;
}

bool DualConnection::IsDatagramPeer(const UdpEndpoint& endpoint) const {
  std::lock_guard lock(datagram_mutex_);
  return datagram_ && SameEndpoint(datagram_->RemoteEndpoint(), endpoint);
}

bool DualConnection::BindDatagramClient(std::shared_ptr<DatagramClient> client) {
  std::lock_guard lock(datagram_mutex_);
  if (datagram_) return false;
  datagram_ = std::move(client);
  return true;
}

// A handler waiting for its turn on the worker pool. The pool may drop it unstarted (the shutdown):
// reading, suspended for it, then ends, so that the stream lets go of its callbacks and with them
// of the connection.
class DualConnection::PendingCall {
 public:
  PendingCall(std::shared_ptr<DualConnection> connection, std::shared_ptr<const Hooks> hooks,
              HandlerSystem::Call call)
      : connection_(std::move(connection)), hooks_(std::move(hooks)), call_(std::move(call)) {}
  ~PendingCall() {
    if (!ran_) connection_->ResumeReading(false);
  }
  PendingCall(const PendingCall&) = delete;
  PendingCall& operator=(const PendingCall&) = delete;

  void Run() {
    ran_ = true;
    connection_->RunOnWorker(call_, hooks_);
  }

 private:
  const std::shared_ptr<DualConnection> connection_;
  const std::shared_ptr<const Hooks> hooks_;
  const HandlerSystem::Call call_;
  bool ran_ = false;
};

// One TCP frame: read its header, dispatch it, report the result.
FrameVerdict DualConnection::HandleFrame(std::span<const std::uint8_t> frame,
                                         const std::shared_ptr<const Hooks>& hooks) {
  // The pool runs the call in this address's turn; an address with too much work waiting has this
  // connection ended (the pool logs that, rate-limited).
  const auto post_to_workers = [this, &hooks](HandlerSystem::Call call, RunsOn where = RunsOn::WorkerPool) {
    auto pending = std::make_shared<PendingCall>(shared_from_this(), hooks, std::move(call));
    const bool queued = hooks->handlers->PostWork(
        where, *peer_address_, [pending] { pending->Run(); }, logger_.get());
    if (queued) return FrameVerdict::Suspend;
    SetClosing();
    return Finish(HandlerResult::Mishandled, *hooks);
  };
  try {
    // The frame is read in place: a worker-pool handler gets its packet decoded before this returns.
    auto stream = quorvex::read_stream::view(frame);
    // A frame shorter than a header fails here with the read-past-end text.
    const auto header = stream.read<vek::PacketHeader>();
    const HandlerSystem* handlers = hooks->handlers.get();
    const HandlerSystem::Handler* handler =
        handlers != nullptr ? handlers->Find(static_cast<vek::PacketType>(header.type)) : nullptr;
    if (handler != nullptr && handler->Policy().runs_on != RunsOn::Strand && handlers->HasWorkerPool()) {
      // Decoded and checked here, run there; this connection reads on once the result is back.
      return post_to_workers(handler->Prepare(*this, header, stream), handler->Policy().runs_on);
    }
    HandlerOutcome outcome =
        handler != nullptr ? handler->Run(*this, header, stream) : HandlerResult::Handled;
    if (outcome.HasRest() && handlers->HasWorkerPool()) return post_to_workers(outcome.TakeRest());
    return Finish(outcome.Settle(*this), *hooks);
  } catch (const std::exception& error) {
    TakeExceptionRoad(error, *hooks);
  } catch (...) {
    TakeExceptionRoad(std::runtime_error("unknown exception"), *hooks);
  }
  return FrameVerdict::Stop;
}

FrameVerdict DualConnection::Finish(HandlerResult result, const Hooks& hooks) {
  if (hooks.on_packet_handled) hooks.on_packet_handled(*this, result);
  return result == HandlerResult::Handled && !IsClosing() ? FrameVerdict::ReadOn : FrameVerdict::Stop;
}

// The handler's exception cannot cross threads as it is: its text is what the connection's
// exception road reports.
void DualConnection::RunOnWorker(const std::function<HandlerResult(DualConnection&)>& call,
                                 std::shared_ptr<const Hooks> hooks) {
  HandlerResult result = HandlerResult::Mishandled;
  std::optional<std::string> failure;
  try {
    result = call(*this);
  } catch (const std::exception& error) {
    failure = error.what();
  } catch (...) {
    failure = "unknown exception";
  }
  PostToStrand([self = shared_from_this(), hooks = std::move(hooks), result, failure = std::move(failure)] {
    FrameVerdict verdict = FrameVerdict::Stop;
    if (failure) {
      self->TakeExceptionRoad(std::runtime_error(*failure), *hooks);
    } else {
      try {
        verdict = self->Finish(result, *hooks);
      } catch (const std::exception& error) {
        self->TakeExceptionRoad(error, *hooks);
      } catch (...) {
        self->TakeExceptionRoad(std::runtime_error("unknown exception"), *hooks);
      }
    }
    self->ResumeReading(verdict == FrameVerdict::ReadOn);
  });
}

// The packet could not be handled: report it, mark the connection closing and report the
// packet as mishandled, which ends the connection.
void DualConnection::TakeExceptionRoad(const std::exception& error, const Hooks& hooks) noexcept {
  try {
    if (hooks.on_exception) hooks.on_exception(*this, error);
  } catch (...) {
    logger_->error("rivo::DualConnection => Exception callback of connection {} failed", connection_id_);
  }
  SetClosing();
  try {
    if (hooks.on_packet_handled) hooks.on_packet_handled(*this, HandlerResult::Mishandled);
  } catch (...) {
    logger_->error("rivo::DualConnection => Packet-handled callback of connection {} failed", connection_id_);
  }
}

}  // namespace rivo
