#pragma once
// Where a request's head ends among the bytes come so far, and how many header fields it holds,
// found without parsing a field. The head goes to the parser only once it is whole and within its
// bounds: each field costs the parser an allocation on the web API's one thread, so a head of
// thousands of tiny fields is refused for the price of a search for line ends.
#include <cstddef>
#include <string_view>

namespace vek::server {

class RequestHeadScan {
 public:
  enum class Verdict {
    // No end yet, within the bounds.
    NeedMore,
    // The head has ended (or holds what the parser refuses at once): it may be parsed.
    Whole,
    TooManyFields,
    TooLarge,
  };

  RequestHeadScan(std::size_t max_bytes, std::size_t max_fields);

  // Forgets the last head; the next Scan begins a new one.
  void Reset();
  // bytes: everything come so far from the head's first byte on, which each call is given again
  // with what has come since; only the new bytes are searched. Once Whole, always Whole until Reset.
  Verdict Scan(std::string_view bytes);

 private:
  const std::size_t max_bytes_;
  const std::size_t max_fields_;
  // Bytes searched so far, and the lines that ended among them (the request line, then fields).
  std::size_t searched_ = 0;
  std::size_t lines_ = 0;
  bool whole_ = false;
};

}  // namespace vek::server
