#pragma once
// An HTTP client of a port of 127.0.0.1 whose connections come from the given loopback address, so
// that a test can play several peers (the server tells them apart by address).
#include <cstdint>
#include <memory>
#include <string>

#include <httplib.h>

namespace vek::test {

std::unique_ptr<httplib::Client> LoopbackHttpClient(std::uint16_t port,
                                                    const std::string& from = "127.0.0.1");

}  // namespace vek::test
