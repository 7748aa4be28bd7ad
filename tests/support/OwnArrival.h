#pragma once
// A signed-in client knows that the server has let it into the game when the arrival it announces
// to everyone reaches the client itself: the event to wait for, where the log's line of it may be
// held back by the budget of the address's sign-ins.
#include <cstdint>

#include "testclient/TestClient.h"

namespace vek::test {

// Reads on (passing over everything else) until the arrival of the connection with the id comes;
// false when the stream ends or nothing more comes in the client's time-out. The client must not
// pass over arrivals.
bool AwaitOwnArrival(testclient::TestClient& client, std::uint32_t id);

}  // namespace vek::test
