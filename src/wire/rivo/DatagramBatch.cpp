#include "wire/rivo/DatagramBatch.h"

#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "wire/rivo/DatagramClient.h"

namespace rivo {

namespace {

// How long a send waits for room in a full socket buffer before the datagram is given up: long
// enough for the kernel to drain a burst, short enough that one stuck round cannot hold the
// sender up for more than a moment per datagram.
constexpr int kFullBufferWaitMs = 2;

}  // namespace

struct DatagramBatch::Slots {
  std::array<std::array<std::uint8_t, kBatchDatagramSize>, kBatchDatagrams> bytes{};
  std::array<sockaddr_storage, kBatchDatagrams> peers{};
  std::array<iovec, kBatchDatagrams> parts{};
  std::array<mmsghdr, kBatchDatagrams> headers{};
};

DatagramBatch::DatagramBatch() : slots_(std::make_unique<Slots>()) {
  for (std::size_t i = 0; i < kBatchDatagrams; ++i) {
    slots_->parts[i].iov_base = slots_->bytes[i].data();
    msghdr& header = slots_->headers[i].msg_hdr;
    header.msg_name = &slots_->peers[i];
    header.msg_iov = &slots_->parts[i];
    header.msg_iovlen = 1;
  }
}

DatagramBatch::~DatagramBatch() = default;

void DatagramBatch::Add(const DatagramClient& to, std::span<const std::uint8_t> datagram) {
  if (datagram.size() > kBatchDatagramSize) {
    Flush();  // keeps the peer's datagrams in order
    to.Send(std::make_shared<const std::vector<std::uint8_t>>(datagram.begin(), datagram.end()));
    return;
  }
  if (queued_ == kBatchDatagrams || (socket_ && socket_ != to.Socket())) Flush();
  if (!socket_) socket_ = to.Socket();
  const std::size_t i = queued_++;
  std::memcpy(slots_->bytes[i].data(), datagram.data(), datagram.size());
  slots_->parts[i].iov_len = datagram.size();
  const auto& peer = to.RemoteEndpoint();
  std::memcpy(&slots_->peers[i], peer.data(), peer.size());
  slots_->headers[i].msg_hdr.msg_namelen = static_cast<socklen_t>(peer.size());
}

void DatagramBatch::Flush() {
  if (queued_ > 0 && socket_) {
    DatagramConnection::WithOpenSocket(socket_, [this](int fd) { SendQueued(fd); });
  }
  queued_ = 0;
  socket_.reset();
}

void DatagramBatch::Clear() {
  queued_ = 0;
  socket_.reset();
}

void DatagramBatch::SendQueued(int fd) {
  std::size_t at = 0;
  // The datagram a full buffer was last waited for: each is waited for once at most.
  std::size_t waited_for = kBatchDatagrams;
  while (at < queued_) {
    const int n = ::sendmmsg(fd, &slots_->headers[at], static_cast<unsigned>(queued_ - at), MSG_NOSIGNAL);
    if (n > 0) {
      at += static_cast<std::size_t>(n);
      sent_ += static_cast<std::uint64_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && waited_for != at) {
      waited_for = at;
      pollfd writable{fd, POLLOUT, 0};
      ::poll(&writable, 1, kFullBufferWaitMs);
      continue;
    }
    ++at;  // this datagram is lost; the next ones still go
  }
}

}  // namespace rivo
