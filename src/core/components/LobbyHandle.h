#pragma once
// The race lobby a player is in, as the layers below racing hold it: whether there is one, and
// whether two players are in the same one. Only racing makes lobbies and looks inside them.
namespace vek::server::components {

class LobbyHandle {
 protected:
  LobbyHandle() = default;
  // A lobby is owned and destroyed as what it is, never through its handle.
  ~LobbyHandle() = default;
};

}  // namespace vek::server::components
