/*
 * Runs the role changer dialogs for one player. Open shows a wait dialog and, in the player's
 * career queue, fetches the profile and then the owned "PlayerRole" products. Back on the
 * connection's strand it shows an error, the role list, or the confirmation straight away when the
 * typed name matches a role. A choice from the list goes through OnListAnswer, which looks the
 * chosen id up in roles_ under mutex_, then ConfirmRole and EquipRole, which runs the equip in the
 * same queue. Every dialog callback captures shared_from_this, so the object lives only while a
 * callback is pending; from_list decides whether a decline or a failure goes back to a freshly
 * loaded list.
 */
#include "careercmd/CareerRoleSwitcherDialogState.h"

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "career/OnlineCareerService.h"
#include "careercmd/CareerCommandArguments.h"
#include "careercmd/CareerStep.h"
#include "chat/DialogService.h"
#include "core/components/SignedName.h"
#include "wire/rivo/DualConnection.h"

namespace vek::server {

namespace {

using career::OwnedProductRecord;
using career::ServiceResponse;
using Roles = std::vector<OwnedProductRecord>;

constexpr std::string_view kErrorTitle = "VEK Role Changer: Error";
constexpr std::string_view kRolesFailedHeading = "Failed to get player roles:\n";

}  // namespace

CareerRoleSwitcherDialogState::CareerRoleSwitcherDialogState(std::shared_ptr<DialogService> dialogs,
                                                             std::shared_ptr<OnlineCareerService> career,
                                                             std::shared_ptr<spdlog::logger> logger)
    : dialogs_(std::move(dialogs)), career_(std::move(career)), logger_(std::move(logger)) {}

// The object must already be owned by a shared_ptr, because the result callback captures
// shared_from_this(). The wait dialog is shown at once, before the backend is asked anything.
void CareerRoleSwitcherDialogState::Open(rivo::DualConnection& connection, const std::string& role) {
  dialogs_->ShowMessageDialog(connection, "VEK Role Changer: Please wait", "Loading career data...", {});
  const std::string name = SignedName(connection);
  RunCareerStep<Roles>(
      *career_, logger_, name, connection.weak_from_this(),
      [name](career::ICareerService& api) -> ServiceResponse<Roles> {
        // The profile is fetched first and its failure is passed on unchanged, so it carries no
        // roles heading. The role list is fetched only once the profile call has succeeded.
        const auto profile = api.GetPlayerProfile(name, true);
        if (profile.failed) return FailureAs<Roles>(profile);
        const auto roles = api.GetOwnedProducts(name, {"PlayerRole"});
        if (roles.failed) {
          // The roles heading is put in front of this failure's text so that the strand side can
          // tell the two failures apart later. A failure with no error type is reported as
          // InternalError.
          return {roles.error.value_or(career::ServiceErrorType::InternalError),
                  std::string(kRolesFailedHeading) + MessageOf(roles)};
        }
        return roles;
      },
      [self = shared_from_this(), role](rivo::DualConnection& on, const ServiceResponse<Roles>& roles) {
        // The role argument is passed through, so a typed name can skip the list in ShowRoles.
        if (!roles.failed) return self->ShowRoles(on, *roles.data, role);
        const std::string message = MessageOf(roles);
        // This checks whether the message starts with the heading. Only the role-list failure
        // built above starts with it, so it is shown as it is. Every other failure text, including
        // one made by RunCareerStep itself, is shown after the profile heading.
        const bool list_failed = message.rfind(kRolesFailedHeading, 0) == 0;
        self->dialogs_->ShowMessageDialog(
            on, kErrorTitle, list_failed ? message : "Failed to get player profile:\n" + message, {"Close"});
      });
}

void CareerRoleSwitcherDialogState::ShowRoles(rivo::DualConnection& connection, const Roles& roles,
                                              const std::string& role) {
  // A typed name is matched exactly, letter case included. When nothing matches, the code falls
  // through to the full list.
  if (!role.empty()) {
    // With several roles of that name the last one is offered.
    const OwnedProductRecord* named = nullptr;
    for (const OwnedProductRecord& owned : roles) {
      if (owned.ui_name == role) named = &owned;
    }
    if (named != nullptr) return ConfirmRole(connection, *named, false);
  }
  std::vector<packets::ui::ListSelectItem> rows;
  {
    // roles_ is rebuilt from scratch on every load, so an id left over from an older list cannot
    // be confirmed. Two records with the same id keep only the last one in the map, but both still
    // appear as rows.
    std::lock_guard lock(mutex_);
    roles_.clear();
    for (const OwnedProductRecord& owned : roles) {
      roles_[owned.id] = owned;
      // Each row carries the record's id as its second text. OnListAnswer reads the selection back
      // through that id.
      rows.push_back(
          {quorvex::counted_string(owned.ui_name), quorvex::counted_string(std::to_string(owned.id))});
    }
  }
  dialogs_->ShowListDialog(
      connection, "VEK Role Changer: Select Role", "Please select a role:", rows, {"Select", "Cancel"},
      [self = shared_from_this()](rivo::DualConnection& on, std::uint32_t button, std::uint32_t,
                                  const std::string& input) { self->OnListAnswer(on, button, input); });
}

void CareerRoleSwitcherDialogState::OnListAnswer(rivo::DualConnection& connection, std::uint32_t button,
                                                 const std::string& input) {
  // Only the first button ("Select") goes on. Cancel registers no further callback, so the run
  // ends when this callback is released.
  if (button != 0) return;
  std::optional<OwnedProductRecord> role;
  // The record is copied out under the lock, so ConfirmRole and everything after it run without
  // holding mutex_.
  if (const auto id = ParseSelectionId(input)) {
    std::lock_guard lock(mutex_);
    if (const auto found = roles_.find(*id); found != roles_.end()) role = found->second;
  }
  if (role) return ConfirmRole(connection, *role, true);
  // A selection that names no row of the list is answered, not punished with a disconnect.
  dialogs_->ShowMessageDialog(
      connection, kErrorTitle, "The selected role is not in the list.", {"Back"},
      [self = shared_from_this()](rivo::DualConnection& on, std::uint32_t) { self->Open(on, ""); });
}

void CareerRoleSwitcherDialogState::ConfirmRole(rivo::DualConnection& connection,
                                                const OwnedProductRecord& role, bool from_list) {
  dialogs_->ShowMessageDialog(
      connection, "VEK Role Changer: Confirm",
      fmt::format("Are you sure you want to change your Visual Role to '{}'?", role.ui_name),
      {"Change Role", from_list ? "Back" : "Close"},
      [self = shared_from_this(), role, from_list](rivo::DualConnection& on, std::uint32_t button) {
        if (button == 0) return self->EquipRole(on, role, from_list);
        // On "Close", when not from the list, nothing is registered and the run ends.
        if (from_list) self->Open(on, "");
      });
}

void CareerRoleSwitcherDialogState::EquipRole(rivo::DualConnection& connection,
                                              const OwnedProductRecord& role, bool from_list) {
  const std::string name = SignedName(connection);
  // The equip runs in the queue named by the player's signed name, the same queue as the loading
  // in Open. Only the id is captured for the backend call; the whole record stays with the strand
  // side for the messages.
  RunCareerStep<void>(
      *career_, logger_, name, connection.weak_from_this(),
      [name, id = role.id](career::ICareerService& api) { return api.EquipOwnedProduct(name, id); },
      [self = shared_from_this(), role, from_list](rivo::DualConnection& on,
                                                   const ServiceResponse<void>& equipped) {
        if (!equipped.failed) {
          return self->dialogs_->ShowMessageDialog(
              on, "VEK Item Shop: Success",
              fmt::format(
                  "Succesfully equipped role '{}'! Please restart Hexwarden Online for the changes to take effect.",
                  role.ui_name),
              {"Close"});
        }
        self->dialogs_->ShowMessageDialog(
            on, "VEK Item Shop: Error",
            fmt::format("Failed to equip role '{}':\n    {}", role.ui_name, MessageOf(equipped)),
            {from_list ? "Back" : "Close"}, [self, from_list](rivo::DualConnection& again, std::uint32_t) {
              // After a failed equip, "Back" reloads the list; when the role was typed, the dialog
              // only closes.
              if (from_list) self->Open(again, "");
            });
      });
}

}  // namespace vek::server
