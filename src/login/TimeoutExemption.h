#pragma once
// Keeps a connection out of the packet time-out while a sign-in step waits, and ends that on
// every road out of the step, a refusal or an exception included: no failure may leave a
// connection exempt for good.
namespace rivo {
class DualConnection;
}  // namespace rivo

namespace vek::server {

class TimeoutExemption {
 public:
  // Adds DisableTimeoutsComponent.
  explicit TimeoutExemption(rivo::DualConnection& connection);
  // Removes it, unless End did already.
  ~TimeoutExemption();
  TimeoutExemption(const TimeoutExemption&) = delete;
  TimeoutExemption& operator=(const TimeoutExemption&) = delete;

  // Removes it now.
  void End();

 private:
  rivo::DualConnection* connection_;
};

}  // namespace vek::server
