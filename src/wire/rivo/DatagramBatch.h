#pragma once
// Datagrams to many peers sent together: a sender that has a whole round of datagrams in hand
// (the sync broadcast) hands them to the socket with one system call per batch instead of one
// asynchronous send each. The bytes and their order per peer are what Add was given; a datagram the
// socket refuses is lost alone, the others still go. Not thread-safe: one sender owns one batch.
// Memory is taken once, at construction: adding and sending allocate nothing.
//
// A peer's consecutive datagrams of one size (the last may be shorter) travel through the kernel
// as one buffer that it cuts into those same datagrams (UDP segmentation offload): on the wire
// nothing changes, but the send path runs once per peer instead of once per datagram. Where the
// network path cannot cut (no checksum offload, say), the batch learns it from the first refusal,
// sends that buffer's datagrams one by one and no longer joins them.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "wire/rivo/DatagramConnection.h"

namespace rivo {

class DatagramClient;

// Messages per system call: enough that the call's own cost is spread thin, few enough that the
// batch's memory stays small.
inline constexpr std::size_t kBatchDatagrams = 64;
// Largest datagram a batch carries in place (length word included); the sync broadcast's are at
// most 592 bytes. A larger one is sent on its own.
inline constexpr std::size_t kBatchDatagramSize = 1024;
// The bytes a batch holds before it is sent: a pass of 400 players gives each some 24 KiB.
inline constexpr std::size_t kBatchBytes = 256 * 1024;
// Datagrams one joined buffer carries, and its bytes: within what every kernel that can cut a
// buffer accepts (64 pieces, one IP packet's payload).
inline constexpr std::size_t kMaxJoinedDatagrams = 64;
inline constexpr std::size_t kMaxJoinedBytes = 60 * 1024;

class DatagramBatch {
 public:
  DatagramBatch();
  ~DatagramBatch();
  DatagramBatch(const DatagramBatch&) = delete;
  DatagramBatch& operator=(const DatagramBatch&) = delete;

  // Queues one whole datagram (length word included) for the client's peer. The batch goes out
  // first when it is full or when the client sends through another socket than the queued ones.
  void Add(const DatagramClient& to, std::span<const std::uint8_t> datagram);
  // Sends what is queued.
  void Flush();
  // Drops what is queued, unsent (after a sender failed part-way).
  void Clear();

  // Datagrams the socket took, since construction.
  std::uint64_t Sent() const { return sent_; }
  // Whether a peer's datagrams are still joined into one buffer (false once the path refused it).
  bool Joins() const { return joins_; }

 private:
  struct Slots;
  void SendQueued(int fd);
  // Sends a joined message's datagrams one by one.
  void SendApart(int fd, std::size_t message);
  bool JoinsLast(const boost::asio::ip::udp::endpoint& peer, std::size_t size) const;

  std::unique_ptr<Slots> slots_;
  std::shared_ptr<DatagramSocketState> socket_;
  std::size_t queued_ = 0;
  std::size_t used_bytes_ = 0;
  std::uint64_t sent_ = 0;
  bool joins_ = true;
};

}  // namespace rivo
