#include "webapi/RequestFraming.h"

#include <boost/beast/core/string.hpp>
#include <optional>
#include <string_view>
#include <vector>

namespace vek::server {

namespace {

using boost::beast::http::field;

std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Every comma-separated element of every field of this name, in order.
std::vector<std::string_view> Elements(const boost::beast::http::fields& head, field name) {
  std::vector<std::string_view> elements;
  const auto range = head.equal_range(name);
  for (auto it = range.first; it != range.second; ++it) {
    std::string_view value(it->value().data(), it->value().size());
    for (;;) {
      const auto comma = value.find(',');
      elements.push_back(Trimmed(value.substr(0, comma)));
      if (comma == std::string_view::npos) break;
      value.remove_prefix(comma + 1);
    }
  }
  return elements;
}

}  // namespace

bool HasSoundFraming(const boost::beast::http::request_header<>& head) {
  const auto encodings = Elements(head, field::transfer_encoding);
  const auto lengths = Elements(head, field::content_length);
  if (!encodings.empty() && !lengths.empty()) return false;
  if (!encodings.empty()) {
    // Version 1.0 knows no transfer codings: a proxy of that version reads the body as running
    // to the connection's end, while the server would read chunks and a request after them.
    return head.version() >= 11 && encodings.size() == 1 &&
           boost::beast::iequals(
               boost::beast::string_view(encodings.front().data(), encodings.front().size()), "chunked");
  }
  for (const std::string_view length : lengths) {
    if (length != lengths.front()) return false;
  }
  return true;
}

}  // namespace vek::server
