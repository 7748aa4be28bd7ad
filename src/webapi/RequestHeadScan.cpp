#include "webapi/RequestHeadScan.h"

#include <algorithm>

namespace vek::server {

RequestHeadScan::RequestHeadScan(std::size_t max_bytes, std::size_t max_fields)
    : max_bytes_(max_bytes), max_fields_(max_fields) {}

void RequestHeadScan::Reset() {
  searched_ = 0;
  lines_ = 0;
  whole_ = false;
}

RequestHeadScan::Verdict RequestHeadScan::Scan(std::string_view bytes) {
  if (whole_) return Verdict::Whole;
  const std::string_view within = bytes.substr(0, max_bytes_);
  for (std::size_t end = within.find('\n', searched_); end != std::string_view::npos;
       end = within.find('\n', end + 1)) {
    // A line not ended by CR LF is the parser's to refuse.
    const bool crlf = end >= 1 && within[end - 1] == '\r';
    // An empty line ends the head; its fields are the lines before it but the request line.
    const bool empty = crlf && end >= 2 && within[end - 2] == '\n';
    if (!crlf || empty) {
      whole_ = true;
      return Verdict::Whole;
    }
    if (++lines_ > max_fields_ + 1) return Verdict::TooManyFields;
  }
  searched_ = within.size();
  return bytes.size() >= max_bytes_ ? Verdict::TooLarge : Verdict::NeedMore;
}

}  // namespace vek::server
