/*
 * Builds the spawn the world tests treat as valid, with the given model, base part 7 and no
 * attribute record, and sends it or a default despawn.
 */
#include "world/VehicleChanges.h"

namespace vek::test {

packets::carsync::PlayerSpawned ValidSpawn(std::uint32_t model) {
  packets::carsync::PlayerSpawned spawn;
  spawn.car_model = model;
  spawn.car_tuning.visual_parts[0] = 7;
  return spawn;
}

void SendVehicleChange(testclient::TestClient& client, VehicleChange change, std::uint32_t model) {
  if (change == VehicleChange::Spawn) {
    client.Send(ValidSpawn(model));
  } else {
    client.Send(packets::carsync::PlayerDespawned{});
  }
}

}  // namespace vek::test
