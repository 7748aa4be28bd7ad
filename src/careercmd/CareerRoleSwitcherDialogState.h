#pragma once
// One run of the role changer: the player's roles (or straight the one typed by its exact name),
// a confirmation, and the equip. Every dialog callback holds the run; showing any other dialog to
// the player drops it. The backend calls run in the player's career queue.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include <spdlog/fwd.h>

#include "career/OwnedProductRecord.h"

namespace rivo {
class DualConnection;
}  // namespace rivo

namespace vek::server {

class DialogService;
class OnlineCareerService;

class CareerRoleSwitcherDialogState final
    : public std::enable_shared_from_this<CareerRoleSwitcherDialogState> {
 public:
  CareerRoleSwitcherDialogState(std::shared_ptr<DialogService> dialogs,
                                std::shared_ptr<OnlineCareerService> career,
                                std::shared_ptr<spdlog::logger> logger);

  // role: a role's exact name (letter case counts) to confirm at once; empty shows the list.
  void Open(rivo::DualConnection& connection, const std::string& role);

 private:
  void ShowRoles(rivo::DualConnection& connection, const std::vector<career::OwnedProductRecord>& roles,
                 const std::string& role);
  void OnListAnswer(rivo::DualConnection& connection, std::uint32_t button, const std::string& input);
  void ConfirmRole(rivo::DualConnection& connection, const career::OwnedProductRecord& role, bool from_list);
  void EquipRole(rivo::DualConnection& connection, const career::OwnedProductRecord& role, bool from_list);

  std::shared_ptr<DialogService> dialogs_;
  std::shared_ptr<OnlineCareerService> career_;
  std::shared_ptr<spdlog::logger> logger_;
  // Guards roles_: built on the player's strand, read by the list's answer on the worker pool.
  std::mutex mutex_;
  std::unordered_map<std::int32_t, career::OwnedProductRecord> roles_;
};

}  // namespace vek::server
