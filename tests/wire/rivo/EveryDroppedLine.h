#pragma once
// Socket options for a test that drops a few datagrams and may read a line for each of them.
#include <cstddef>
#include <optional>

#include <boost/asio/ip/address.hpp>

#include "wire/rivo/DatagramConnection.h"

namespace vek::test {

inline rivo::DatagramOptions EveryDroppedLine() {
  return {.logger = nullptr,
          .dropped_lines = [](const boost::asio::ip::address&) { return std::optional<std::size_t>(0); }};
}

}  // namespace vek::test
