#include "wire/rivo/DatagramBatch.h"

#include <netinet/in.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "wire/rivo/DatagramClient.h"

#ifndef UDP_SEGMENT
#define UDP_SEGMENT 103
#endif

namespace rivo {

namespace {

// How long a send waits for room in a full socket buffer before the datagram is given up: long
// enough for the kernel to drain a burst, short enough that one stuck round cannot hold the
// sender up for more than a moment per datagram.
constexpr int kFullBufferWaitMs = 2;

// The control message that asks the kernel to cut a buffer into datagrams of one size.
constexpr std::size_t kSegmentControlSize = CMSG_SPACE(sizeof(std::uint16_t));

// Errors by which a path says it cannot cut a joined buffer (rather than that the peer or the
// network is unreachable, which would refuse its datagrams one by one as well).
bool RefusesJoining(int error) {
  return error == EIO || error == EINVAL || error == EOPNOTSUPP || error == ENOPROTOOPT;
}

}  // namespace

struct DatagramBatch::Slots {
  std::array<std::uint8_t, kBatchBytes> bytes{};
  std::array<sockaddr_storage, kBatchDatagrams> peers{};
  std::array<iovec, kBatchDatagrams> parts{};
  std::array<mmsghdr, kBatchDatagrams> headers{};
  std::array<std::array<std::uint8_t, kSegmentControlSize>, kBatchDatagrams> controls{};
  // Per message: how many datagrams it carries and the size of each but the last.
  std::array<std::size_t, kBatchDatagrams> datagrams{};
  std::array<std::size_t, kBatchDatagrams> datagram_size{};
};

DatagramBatch::DatagramBatch() : slots_(std::make_unique<Slots>()) {
  for (std::size_t i = 0; i < kBatchDatagrams; ++i) {
    msghdr& header = slots_->headers[i].msg_hdr;
    header.msg_name = &slots_->peers[i];
    header.msg_iov = &slots_->parts[i];
    header.msg_iovlen = 1;
  }
}

DatagramBatch::~DatagramBatch() = default;

bool DatagramBatch::JoinsLast(const boost::asio::ip::udp::endpoint& peer, std::size_t size) const {
  if (!joins_ || queued_ == 0) return false;
  const std::size_t last = queued_ - 1;
  const msghdr& header = slots_->headers[last].msg_hdr;
  const std::size_t length = slots_->parts[last].iov_len;
  const std::size_t each = slots_->datagram_size[last];
  // Every datagram of a joined buffer but its last has the first one's size: a shorter one ends it.
  return header.msg_namelen == peer.size() &&
         std::memcmp(&slots_->peers[last], peer.data(), peer.size()) == 0 &&
         length == each * slots_->datagrams[last] && size <= each &&
         slots_->datagrams[last] < kMaxJoinedDatagrams && length + size <= kMaxJoinedBytes;
}

void DatagramBatch::Add(const DatagramClient& to, std::span<const std::uint8_t> datagram) {
  if (datagram.size() > kBatchDatagramSize) {
    Flush();  // keeps the peer's datagrams in order
    to.Send(std::make_shared<const std::vector<std::uint8_t>>(datagram.begin(), datagram.end()));
    return;
  }
  if (socket_ && socket_ != to.Socket()) Flush();
  const auto& peer = to.RemoteEndpoint();
  const bool joins = JoinsLast(peer, datagram.size());
  if ((!joins && queued_ == kBatchDatagrams) || used_bytes_ + datagram.size() > kBatchBytes) {
    Flush();
    return Add(to, datagram);
  }
  if (!socket_) socket_ = to.Socket();
  // The bytes of the batch lie end to end, so a joined message grows in place at the end.
  std::memcpy(slots_->bytes.data() + used_bytes_, datagram.data(), datagram.size());
  if (joins) {
    const std::size_t last = queued_ - 1;
    slots_->parts[last].iov_len += datagram.size();
    ++slots_->datagrams[last];
  } else {
    const std::size_t i = queued_++;
    slots_->parts[i] = {slots_->bytes.data() + used_bytes_, datagram.size()};
    slots_->datagrams[i] = 1;
    slots_->datagram_size[i] = datagram.size();
    std::memcpy(&slots_->peers[i], peer.data(), peer.size());
    slots_->headers[i].msg_hdr.msg_namelen = static_cast<socklen_t>(peer.size());
  }
  used_bytes_ += datagram.size();
}

void DatagramBatch::Flush() {
  if (queued_ > 0 && socket_) {
    DatagramConnection::WithOpenSocket(socket_, [this](int fd) { SendQueued(fd); });
  }
  Clear();
}

void DatagramBatch::Clear() {
  queued_ = 0;
  used_bytes_ = 0;
  socket_.reset();
}

void DatagramBatch::SendQueued(int fd) {
  // A message of several datagrams carries the size to cut it at; one of a single datagram none.
  for (std::size_t i = 0; i < queued_; ++i) {
    msghdr& header = slots_->headers[i].msg_hdr;
    if (slots_->datagrams[i] < 2) {
      header.msg_control = nullptr;
      header.msg_controllen = 0;
      continue;
    }
    header.msg_control = slots_->controls[i].data();
    header.msg_controllen = kSegmentControlSize;
    cmsghdr* control = CMSG_FIRSTHDR(&header);
    control->cmsg_level = SOL_UDP;
    control->cmsg_type = UDP_SEGMENT;
    control->cmsg_len = CMSG_LEN(sizeof(std::uint16_t));
    const auto size = static_cast<std::uint16_t>(slots_->datagram_size[i]);
    std::memcpy(CMSG_DATA(control), &size, sizeof size);
  }
  std::size_t at = 0;
  // The message a full buffer was last waited for: each is waited for once at most.
  std::size_t waited_for = kBatchDatagrams;
  while (at < queued_) {
    const int n = ::sendmmsg(fd, &slots_->headers[at], static_cast<unsigned>(queued_ - at), MSG_NOSIGNAL);
    if (n > 0) {
      for (int i = 0; i < n; ++i) sent_ += slots_->datagrams[at++];
      continue;
    }
    const int error = errno;
    if (error == EINTR) continue;
    if ((error == EAGAIN || error == EWOULDBLOCK) && waited_for != at) {
      waited_for = at;
      pollfd writable{fd, POLLOUT, 0};
      ::poll(&writable, 1, kFullBufferWaitMs);
      continue;
    }
    if (slots_->datagrams[at] > 1 && RefusesJoining(error)) {
      joins_ = false;
      SendApart(fd, at);
    }
    ++at;  // this message is lost (or went apart); the next ones still go
  }
}

void DatagramBatch::SendApart(int fd, std::size_t message) {
  const msghdr& joined = slots_->headers[message].msg_hdr;
  const iovec& whole = slots_->parts[message];
  const std::size_t each = slots_->datagram_size[message];
  auto* bytes = static_cast<std::uint8_t*>(whole.iov_base);
  for (std::size_t offset = 0; offset < whole.iov_len; offset += each) {
    iovec part{bytes + offset, std::min(each, whole.iov_len - offset)};
    msghdr single{};
    single.msg_name = joined.msg_name;
    single.msg_namelen = joined.msg_namelen;
    single.msg_iov = &part;
    single.msg_iovlen = 1;
    ssize_t result = ::sendmsg(fd, &single, MSG_NOSIGNAL);
    if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd writable{fd, POLLOUT, 0};
      ::poll(&writable, 1, kFullBufferWaitMs);
      result = ::sendmsg(fd, &single, MSG_NOSIGNAL);
    }
    if (result >= 0) ++sent_;
  }
}

}  // namespace rivo
