/*
 * Keeps one pending entry per shown dialog, keyed by a fresh id, and matches each client answer
 * back to it. Each Show method wraps its typed callback into one uniform Answer, registers the
 * entry under mutex_, then sends the packet; a refused registration or a failed send leaves
 * nothing pending. ProcessDialogResponse checks the id, the owner and the ranges under the lock,
 * removes the entry and runs its Answer after the lock is released. Answers that are cleared,
 * replaced or dropped are moved into locals declared before the lock, so their captures are
 * destroyed only after it is released.
 */
#include "chat/DialogService.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>
#include <spdlog/logger.h>

#include "wire/HeldBackNote.h"
#include "wire/Packet.h"
#include "wire/rivo/DualConnection.h"

namespace vek::server {

namespace {

// Copies each button text, in order, into the packet's counted string type.
std::vector<quorvex::counted_string> Counted(const std::vector<std::string>& texts) {
  return {texts.begin(), texts.end()};
}

}  // namespace

DialogService::DialogService(std::shared_ptr<spdlog::logger> logger, std::shared_ptr<const Clock> clock)
    : logger_(std::move(logger)), clock_(std::move(clock)) {}

void DialogService::LogRefusedAnswer(const std::string& line) {
  // Take decides from the clock whether this line fits the budget; when it yields a value the line
  // is logged with the note HeldBackNote builds from it, otherwise the line is dropped.
  const auto held_back = refused_answer_lines_.Take(clock_->Now());
  if (held_back) logger_->warn("{}{}", line, HeldBackNote(*held_back));
}

void DialogService::ShowMessageDialog(rivo::DualConnection& connection, std::string_view title,
                                      std::string_view description, const std::vector<std::string>& buttons,
                                      MessageCallback callback) {
  PendingDialog dialog;
  dialog.button_count = buttons.size();
  // The typed callback is wrapped in the uniform Answer signature; an empty callback makes the
  // answer a no-op.
  dialog.answer = [callback = std::move(callback)](rivo::DualConnection& on,
                                                   const packets::ui::DialogResponse& response) {
    if (callback) callback(on, response.clicked_button_index);
  };
  const std::uint32_t id = Register(connection, std::move(dialog));
  // Id 0 means the registration was refused, so no packet is sent.
  if (id == 0) return;
  Deliver(connection, id, packets::ui::ShowMessageDialog{Info(id, title, description, buttons)});
}

void DialogService::ShowMessageDialog(rivo::DualConnection& connection, std::string_view title,
                                      std::string_view description, const std::vector<std::string>& buttons) {
  ShowMessageDialog(connection, title, description, buttons, MessageCallback{});
}

void DialogService::ShowListDialog(rivo::DualConnection& connection, std::string_view title,
                                   std::string_view description,
                                   const std::vector<packets::ui::ListSelectItem>& items,
                                   const std::vector<std::string>& buttons, ListCallback callback) {
  PendingDialog dialog;
  dialog.button_count = buttons.size();
  // Only list dialogs set has_list, so only their list index is range-checked when answered.
  dialog.has_list = true;
  dialog.item_count = items.size();
  dialog.answer = [callback = std::move(callback)](rivo::DualConnection& on,
                                                   const packets::ui::DialogResponse& response) {
    if (callback)
      callback(on, response.clicked_button_index, response.list_select_index, response.input_selection);
  };
  const std::uint32_t id = Register(connection, std::move(dialog));
  if (id == 0) return;
  Deliver(connection, id, packets::ui::ShowListDialog{Info(id, title, description, buttons), items});
}

void DialogService::ShowTextInputDialog(rivo::DualConnection& connection, std::string_view title,
                                        std::string_view description, std::uint32_t input_kind,
                                        const std::vector<std::string>& buttons, TextInputCallback callback) {
  PendingDialog dialog;
  dialog.button_count = buttons.size();
  dialog.answer = [callback = std::move(callback)](rivo::DualConnection& on,
                                                   const packets::ui::DialogResponse& response) {
    if (callback) callback(on, response.clicked_button_index, response.input_selection);
  };
  const std::uint32_t id = Register(connection, std::move(dialog));
  if (id == 0) return;
  // Any input kind other than kPasswordInput shows a plain text field.
  Deliver(
      connection, id,
      packets::ui::ShowTextInputDialog{Info(id, title, description, buttons), input_kind == kPasswordInput});
}

void DialogService::ProcessDialogResponse(rivo::DualConnection& connection,
                                          const packets::ui::DialogResponse& response) {
  const std::uint32_t client = connection.ConnectionId();
  Answer answer;
  {
    // A unique_lock, unlike a lock_guard, can be released early, so each refusal is logged without
    // mutex_ held.
    std::unique_lock lock(mutex_);
    const auto found = pending_.find(response.dialog_id);
    if (found == pending_.end()) {
      lock.unlock();
      LogRefusedAnswer(fmt::format(
          "[DialogService::ProcessDialogResponse] Client '{}' responded to an invalid dialog! (id={})",
          client, response.dialog_id));
      return;
    }
    if (found->second.owner != client) {
      lock.unlock();
      LogRefusedAnswer(fmt::format(
          "[DialogService::ProcessDialogResponse] Client '{}' responded to a dialog they don't own! (id={})",
          client, response.dialog_id));
      return;
    }
    // The dialog stays pending: the client may still give an answer that it showed.
    if (!WithinShown(found->second, response)) {
      lock.unlock();
      LogRefusedAnswer(fmt::format(
          "[DialogService::ProcessDialogResponse] Client '{}' answered dialog {} with button {} and list index {}, outside what it showed; ignored",
          client, response.dialog_id, response.clicked_button_index, response.list_select_index));
      return;
    }
    // The Answer is moved out and the entry erased while locked, so a repeated answer finds
    // nothing and the callback runs at most once.
    answer = std::move(found->second.answer);
    pending_.erase(found);
  }
  // Running the callback after the scope keeps mutex_ free, so it may call a Show method, which
  // locks mutex_ again, without deadlock.
  answer(connection, response);
}

void DialogService::ClearPendingDialogs(const rivo::DualConnection& connection) {
  const std::uint32_t owner = connection.ConnectionId();
  std::vector<Answer> dropped;
  {
    std::lock_guard lock(mutex_);
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (it->second.owner == owner) {
        dropped.push_back(std::move(it->second.answer));
        it = pending_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // dropped goes here, outside the lock: a callback's captures may hold anything.
}

void DialogService::Stop() {
  std::unordered_map<std::uint32_t, PendingDialog> dropped;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    // Swapping empties pending_ in one step; stopped_ then makes every later Register return 0.
    dropped.swap(pending_);
  }
  // dropped goes here, outside the lock: a callback's captures may hold anything.
}

void DialogService::OnConnectionEnding(rivo::DualConnection& connection, std::string_view /*reason*/) {
  ClearPendingDialogs(connection);
}

std::size_t DialogService::PendingCount() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

std::uint32_t DialogService::Register(rivo::DualConnection& connection, PendingDialog dialog) {
  dialog.owner = connection.ConnectionId();
  dialog.connection = connection.weak_from_this();
  // Declared before the lock_guard, so the swept answers are destroyed after the lock is released.
  std::vector<Answer> dropped;
  std::lock_guard lock(mutex_);
  // The connection's earlier dialog, and any left by a connection that is gone, can never be
  // answered any more.
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->second.owner == dialog.owner || it->second.connection.expired()) {
      dropped.push_back(std::move(it->second.answer));
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
  // The sweep runs before this check, so even a refused dialog clears the connection's earlier
  // one: a closing connection with dialog 3 pending loses it and gets 0.
  if (stopped_ || connection.IsClosing()) return 0;
  const std::uint32_t id = TakeId();
  pending_.emplace(id, std::move(dialog));
  return id;
}

template <class Body>
void DialogService::Deliver(rivo::DualConnection& connection, std::uint32_t id, const Body& body) {
  // Send returning false means the packet was dropped, so the entry just registered could never be
  // answered.
  if (connection.Send(Packet<Body>(body))) return;
  Answer dropped;
  std::lock_guard lock(mutex_);
  // The entry may already be gone: its answer may have arrived, or another dialog for the
  // connection may have replaced it, between Register and here.
  if (const auto found = pending_.find(id); found != pending_.end()) {
    dropped = std::move(found->second.answer);
    pending_.erase(found);
  }
}

bool DialogService::WithinShown(const PendingDialog& dialog,
                                const packets::ui::DialogResponse& response) const {
  // A dialog without buttons still closes with the client's own button, which answers 0.
  const std::size_t buttons = std::max<std::size_t>(dialog.button_count, 1);
  // With two buttons, indexes 0 and 1 pass and 2 is refused; with none, only 0 passes. A list of
  // three items accepts list indexes 0 to 2.
  if (response.clicked_button_index >= buttons) return false;
  return !dialog.has_list || response.list_select_index < dialog.item_count;
}

std::uint32_t DialogService::TakeId() {
  // Past the largest value the counter runs over; an id still waiting for its answer is skipped.
  // There are never as many pending dialogs as ids, so this ends.
  std::uint32_t id = next_id_++;
  while (pending_.contains(id)) id = next_id_++;
  return id;
}

packets::ui::BaseDialogInfo DialogService::Info(std::uint32_t id, std::string_view title,
                                                std::string_view description,
                                                const std::vector<std::string>& buttons) {
  // The title, description and buttons are copied into the packet's counted strings, so the packet
  // does not refer to the caller's views.
  return packets::ui::BaseDialogInfo{id, quorvex::counted_string(title), quorvex::counted_string(description),
                                     Counted(buttons)};
}

}  // namespace vek::server
