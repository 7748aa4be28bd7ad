#pragma once
// The packets a stream has yet to send, front first. A vector and a read position rather than a
// deque: the queue of a connection that sends nothing holds no memory at all, where a deque
// holds over half a kilobyte from its construction on, and most connections are idle most of
// the time.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace rivo {

class PacketQueue {
 public:
  using Packet = std::shared_ptr<const std::vector<std::uint8_t>>;

  bool empty() const { return head_ == packets_.size(); }
  std::size_t size() const { return packets_.size() - head_; }
  Packet& front() { return packets_[head_]; }
  void push_back(Packet packet) { packets_.push_back(std::move(packet)); }

  void pop_front() {
    packets_[head_++].reset();
    if (empty()) return clear();
    // The slots before the front are dropped once they are the larger part: each packet is
    // moved at most once on average.
    if (head_ >= kCompactFrom && head_ * 2 >= packets_.size()) {
      packets_.erase(packets_.begin(), packets_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }
  }

  // Keeps the slots of a short queue for the next packets; those of a long one are released.
  void clear() {
    if (packets_.capacity() > kKeptSlots) {
      packets_ = {};
    } else {
      packets_.clear();
    }
    head_ = 0;
  }

 private:
  // Fewer dropped slots than this are not worth moving the rest for.
  static constexpr std::size_t kCompactFrom = 32;
  // Slots an empty queue keeps: enough for the usual few packets in flight.
  static constexpr std::size_t kKeptSlots = 64;

  std::vector<Packet> packets_;
  std::size_t head_ = 0;
};

}  // namespace rivo
