/*
 * Adds DisableTimeoutsComponent at construction and removes it once, at End or destruction,
 * whichever comes first.
 */
#include "login/HeldTimeoutExemption.h"

#include "core/components/DisableTimeoutsComponent.h"
#include "wire/rivo/DualConnection.h"

namespace vek::server {

HeldTimeoutExemption::HeldTimeoutExemption(rivo::DualConnection& connection)
    : connection_(connection.weak_from_this()) {
  connection.AddComponent<components::DisableTimeoutsComponent>();
}

HeldTimeoutExemption::~HeldTimeoutExemption() {
  End();
}

void HeldTimeoutExemption::End() {
  // The exchange lets only the first caller, on any thread, go on.
  if (ended_.exchange(true)) return;
  // If the connection is already gone, there is nothing to remove.
  if (const auto connection = connection_.lock()) {
    connection->RemoveComponent<components::DisableTimeoutsComponent>();
  }
}

}  // namespace vek::server
