#include "wire/rivo/FrameBuffer.h"

#include <algorithm>
#include <cstring>

#include "wire/Endian.h"
#include "wire/rivo/StreamClient.h"
#include "wire/rivo/TransportLimits.h"

namespace rivo {

std::span<std::uint8_t> FrameBuffer::ReadSpace() {
  if (large_taken_) {
    large_ = {};
    large_taken_ = false;
  }
  if (!buffer_) {
    buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(kFrameReadChunk);
    begin_ = end_ = 0;
  } else if (begin_ > 0) {
    // What is left is the start of one frame that fits: move it to the front, which leaves room.
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  return {buffer_.get() + end_, kFrameReadChunk - end_};
}

void FrameBuffer::Commit(std::size_t n) {
  end_ += static_cast<std::uint32_t>(n);
}

FrameBuffer::Next FrameBuffer::Take() {
  using Kind = Next::Kind;
  if (large_taken_) {
    large_ = {};
    large_taken_ = false;
  }
  for (;;) {
    const std::size_t buffered = end_ - begin_;
    if (assembling_) {
      const std::size_t take = std::min<std::size_t>(buffered, large_length_ - large_.size());
      if (take > 0) AppendToLarge(buffer_.get() + begin_, take);
      begin_ += static_cast<std::uint32_t>(take);
      if (large_.size() < large_length_) return {};
      assembling_ = false;
      large_taken_ = true;
      return {Kind::Frame, large_, 0};
    }
    if (buffered < kFrameLengthSize) return {};
    const std::uint8_t* at = buffer_.get() + begin_;
    const auto length = quorvex::load_le<std::uint32_t>(at);
    // A length below its own size leaves no packet: the empty frame fails at its header.
    if (length < kFrameLengthSize) {
      begin_ += kFrameLengthSize;
      return {Kind::Frame, {}, 0};
    }
    if (length > kMaxFrameLength) return {Kind::TooLong, {}, length};
    if (buffered >= length) {
      begin_ += length;
      return {Kind::Frame, {at + kFrameLengthSize, length - kFrameLengthSize}, 0};
    }
    if (length <= kFrameReadChunk) return {};
    // Too large for the read buffer: assembled from here on as its bytes arrive.
    begin_ += kFrameLengthSize;
    large_ = {};
    large_length_ = length - kFrameLengthSize;
    assembling_ = true;
    ReportLarge();
  }
}

void FrameBuffer::AppendToLarge(const std::uint8_t* bytes, std::size_t n) {
  const std::size_t needed = large_.size() + n;
  if (needed > large_.capacity()) {
    const std::size_t grown = large_.capacity() + large_.capacity() / kFrameGrowthDivisor;
    large_.reserve(std::min<std::size_t>(large_length_, std::max(needed, grown)));
  }
  large_.insert(large_.end(), bytes, bytes + n);
  ReportLarge();
}

void FrameBuffer::ReportLarge() {
  if (!probe_) return;
  // The peak first: whoever sees the new byte count sees the capacity that holds it.
  if (large_.capacity() > probe_->peak_frame_capacity.load()) {
    probe_->peak_frame_capacity.store(large_.capacity());
  }
  probe_->frame_bytes.store(large_.size());
}

void FrameBuffer::ReleaseIfEmpty() {
  if (begin_ == end_) {
    buffer_.reset();
    begin_ = end_ = 0;
  }
}

void FrameBuffer::Release() {
  buffer_.reset();
  begin_ = end_ = 0;
  large_ = {};
  large_taken_ = false;
  assembling_ = false;
}

}  // namespace rivo
