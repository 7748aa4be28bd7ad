#pragma once
// The two byte streams of the binary encoding: read_stream over one received packet and
// write_stream into which a packet is built.
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <vector>

#include "wire/Endian.h"
#include "wire/WireErrors.h"
#include "wire/WireLimits.h"

namespace quorvex {

class read_stream {
 public:
  read_stream() = default;
  // Keeps a copy of the bytes.
  explicit read_stream(std::span<const std::uint8_t> bytes)
      : owned_(bytes.begin(), bytes.end()), bytes_(owned_) {}
  explicit read_stream(std::vector<std::uint8_t>&& bytes) : owned_(std::move(bytes)), bytes_(owned_) {}
  // Reads bytes that the caller keeps alive and unchanged for as long as the stream is used, without
  // copying them: the transport reads each received packet in place.
  static read_stream view(std::span<const std::uint8_t> bytes) {
    read_stream stream;
    stream.bytes_ = bytes;
    return stream;
  }

  read_stream(const read_stream&) = delete;
  read_stream& operator=(const read_stream&) = delete;
  // The vector's buffer moves with it, so a view of it stays good.
  read_stream(read_stream&& other) noexcept
      : owned_(std::move(other.owned_)), bytes_(other.bytes_), position_(other.position_) {}
  read_stream& operator=(read_stream&& other) noexcept {
    owned_ = std::move(other.owned_);
    bytes_ = other.bytes_;
    position_ = other.position_;
    return *this;
  }

  std::uint32_t position() const { return position_; }
  std::size_t size() const { return bytes_.size(); }
  std::size_t remaining() const { return bytes_.size() - position_; }
  std::span<const std::uint8_t> bytes() const { return bytes_; }

  // Consumes n bytes and returns where they start; the bytes outside the buffer are never touched.
  const std::uint8_t* take(std::size_t n) {
    if (n > remaining()) throw std::runtime_error(kReadPastEndText);
    const std::uint8_t* at = bytes_.data() + position_;
    position_ += static_cast<std::uint32_t>(n);
    return at;
  }

  // The next value of a fixed-size type (number, enumeration, bool, fixed array, plain block).
  template <class T>
  T read();

 private:
  // The stream's own copy, when it keeps one; bytes_ then refers to it.
  std::vector<std::uint8_t> owned_;
  std::span<const std::uint8_t> bytes_;
  std::uint32_t position_ = 0;
};

class write_stream {
 public:
  write_stream() { bytes_.reserve(kWriteReserve); }

  void append(const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + n);
  }
  void put(std::uint8_t byte) { bytes_.push_back(byte); }

  template <class T>
  void put_le(T value) {
    std::uint8_t buf[sizeof(T)];
    store_le(buf, value);
    append(buf, sizeof(T));
  }

  // Any value the binary encoding knows.
  template <class T>
  void write(const T& value);

  std::size_t size() const { return bytes_.size(); }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  // Empties the stream and keeps its memory, for a writer that encodes one packet after another.
  void clear() { bytes_.clear(); }
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace quorvex
