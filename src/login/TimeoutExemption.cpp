/*
 * Ties the timeout exemption to an object's lifetime: the constructor adds the component, and End
 * or the destructor removes it.
 */
#include "login/TimeoutExemption.h"

#include "core/components/DisableTimeoutsComponent.h"
#include "wire/rivo/DualConnection.h"

namespace vek::server {

TimeoutExemption::TimeoutExemption(rivo::DualConnection& connection) : connection_(&connection) {
  connection.AddComponent<components::DisableTimeoutsComponent>();
}

TimeoutExemption::~TimeoutExemption() {
  End();
}

void TimeoutExemption::End() {
  // Nulled after the first removal, so End followed by the destructor removes it once.
  if (connection_ == nullptr) return;
  connection_->RemoveComponent<components::DisableTimeoutsComponent>();
  connection_ = nullptr;
}

}  // namespace vek::server
