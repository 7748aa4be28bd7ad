#pragma once
// A client's vehicle changes as the world tests send them: a spawn that passes every check of a
// server without attribute checks, or a despawn.
#include <cstdint>

#include "testclient/TestClient.h"
#include "wire/packets/carsync.h"

namespace vek::test {

enum class VehicleChange { Spawn, Despawn };

// The model with a tuning block inside every bound, and no attribute record.
packets::carsync::PlayerSpawned ValidSpawn(std::uint32_t model);

// A spawn of the model, or a despawn (the model then is not used).
void SendVehicleChange(testclient::TestClient& client, VehicleChange change, std::uint32_t model);

}  // namespace vek::test
