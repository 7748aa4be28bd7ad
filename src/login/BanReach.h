#pragma once
// What a ban reaches of one name: the one rule that the sign-in's ban check and a /ban's "leave
// out" share, so that what a ban leaves out of a name is what would refuse that name's sign-in.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/BanRecord.h"

namespace vek::server {

class IdentityService;

struct BanReach {
  // Matched in any letter case, as accounts match names.
  std::string name;
  std::set<std::string> ip_hashes;
  std::set<std::string> hwid_hashes;
};

// Where a sign-in comes from: its address and machine, as the hashes the stores hold.
struct SignInPlace {
  std::string ip_hash;
  std::string hwid_hash;
};

// Whether the sign-in holds administrator rights when its bans are checked.
enum class SignInRights { Player, Administrator };

// What the ban check of a sign-in of this name reaches. A player's: the name, the address and
// machine it comes from (when given), and every address and machine the name's stored rows hold;
// never the other names seen there, so a ban reaches no further than it did when it was typed. An
// administrator's: her name alone, as no address or machine ban refuses her: a ban reaches no
// administrator it does not name.
BanReach SignInReach(IdentityService& identities, std::string_view name,
                     const std::optional<SignInPlace>& place, SignInRights rights);

// Whether a refused try is stored as a row of its name, as a sign-in's is: not when the only bans
// that refuse it are of the address it came from. A try at a banned address (a cafe, a friend's)
// is no sign-in and carries nothing home; a banned name's or a banned machine's try links the name
// to where it tried, so the name stays refused everywhere.
bool RefusedTryIsRecorded(const std::vector<BanRecord>& refusing, std::string_view ip_hash);

}  // namespace vek::server
