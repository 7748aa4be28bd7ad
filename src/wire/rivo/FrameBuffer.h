#pragma once
// Cuts the bytes read from one TCP stream into frames. Bytes are read into one buffer of
// kFrameReadChunk bytes, allocated when a read needs it and released whenever it holds nothing;
// every whole frame it holds is handed out in place, without a copy. A frame too large for it is
// assembled in a buffer of its own that grows only as the frame's bytes arrive.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace rivo {

struct StreamProbe;

class FrameBuffer {
 public:
  struct Next {
    enum class Kind {
      // No whole frame is buffered: read more.
      NeedMore,
      // A frame (without its length word); empty for a length word below its own size.
      Frame,
      // The length word is over kMaxFrameLength; nothing more can be taken.
      TooLong,
    };
    Kind kind = Kind::NeedMore;
    std::span<const std::uint8_t> frame;
    std::uint32_t length = 0;  // the refused length word, for TooLong
  };

  explicit FrameBuffer(std::shared_ptr<StreamProbe> probe = nullptr) : probe_(std::move(probe)) {}

  // Where the next read may put its bytes; never empty. Allocates the read buffer if needed.
  std::span<std::uint8_t> ReadSpace();
  // n bytes were read into the space ReadSpace returned.
  void Commit(std::size_t n);

  // The next whole frame, if the buffered bytes hold one. A frame's bytes stay valid until the
  // next call of Take, ReadSpace or Release.
  Next Take();

  // Frees the read buffer when it holds no unhandled byte.
  void ReleaseIfEmpty();
  // Frees everything.
  void Release();

 private:
  void AppendToLarge(const std::uint8_t* bytes, std::size_t n);
  void ReportLarge();

  // Kept small: every connection has one, most of them idle.
  std::shared_ptr<StreamProbe> probe_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  // The unhandled bytes are [begin_, end_) of buffer_.
  std::uint32_t begin_ = 0;
  std::uint32_t end_ = 0;
  // The frame too large for buffer_: its bytes so far, and its length without the length word.
  std::vector<std::uint8_t> large_;
  std::uint32_t large_length_ = 0;
  bool assembling_ = false;
  // large_ was handed out whole by the last Take: freed by the next call.
  bool large_taken_ = false;
};

}  // namespace rivo
