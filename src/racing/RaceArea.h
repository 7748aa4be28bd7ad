#pragma once
// The services the race modes use, bound where the modes are registered.
#include <memory>

namespace vek::server {

class DialogService;
class OnlineCareerService;
class PlayerService;
class VerificationService;

struct RaceArea {
  std::shared_ptr<PlayerService> players;
  std::shared_ptr<VerificationService> verification;
  std::shared_ptr<DialogService> dialogs;
  // A finish has no career part while the career is off.
  std::shared_ptr<OnlineCareerService> career;
};

}  // namespace vek::server
