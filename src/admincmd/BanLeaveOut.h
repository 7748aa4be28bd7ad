#pragma once
// What a ban of an identity leaves out, and why: the one rule that /ban applies and that /alts
// shows before a ban is typed, with the lines both answer with.
#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "core/IdentitySet.h"
#include "login/BanReach.h"

namespace rivo {
class DualConnection;
}  // namespace rivo

namespace vek::server {

class AdministratorRights;
class IdentityService;
class PlayerService;

// Why a ban spares part of an identity, or bans names it cannot decide about; the rules apply in
// this order.
enum class BanLeaveOutReason {
  // The administrator who types the ban.
  TypistsOwn,
  // Every other name with administrator rights that the ban does not name.
  Administrator,
  // Names whose rights nobody can check while they are offline: banned as anyone is.
  RightsUnknown,
};

// What one reason took out of the identity; for RightsUnknown, the names that stay in it.
struct BanLeaveOutPart {
  BanLeaveOutReason reason = BanLeaveOutReason::TypistsOwn;
  std::set<std::string> names;
  std::size_t addresses = 0;
  std::size_t machines = 0;
};

// What a ban reaches of one name, so what leaving her out takes: what the ban check of a player of
// that name reaches (her name, the address and machine she is online with, every address and
// machine her name has signed in with). Names merely seen with her (a household, a LAN) are not hers.
BanReach ReachOfName(IdentityService& identities, const std::string& name,
                     const rivo::DualConnection* online);

class BanLeaveOut {
 public:
  BanLeaveOut(PlayerService& players, IdentityService& identities, const AdministratorRights& rights);

  // Takes out of the identity what a ban of the named names, typed by typist, leaves out; the parts
  // that hold something, in the order of the reasons. Throws when the accounts cannot be read, so
  // that nobody is banned on a guess.
  std::vector<BanLeaveOutPart> Apply(IdentitySet& identity, const std::set<std::string>& named,
                                     const rivo::DualConnection& typist) const;

  // How a command tells the parts: as what its ban did, or as what a /ban would do.
  enum class Telling { Done, Foreseen };
  // One line a part.
  static std::vector<std::string> Lines(const std::vector<BanLeaveOutPart>& parts, Telling telling);

 private:
  PlayerService& players_;
  IdentityService& identities_;
  const AdministratorRights& rights_;
};

}  // namespace vek::server
