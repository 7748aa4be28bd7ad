#pragma once
// The online career's part of a sign-in, run last while the career is on. The career commands
// supply it (it greets the player with their dialogs); the sign-in only knows when it is due.
#include <string>

namespace rivo {
class DualConnection;
}  // namespace rivo

namespace vek::server {

class ICareerSignInStep {
 public:
  virtual ~ICareerSignInStep() = default;
  // On the sign-in's thread, once the player has joined; never waits on the career backend.
  virtual void BeginCareerSignIn(rivo::DualConnection& connection, const std::string& username) = 0;
};

}  // namespace vek::server
