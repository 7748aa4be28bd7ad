#pragma once
// Server-driven dialogs on the clients: a message with buttons, a list to pick from, or a text
// field. Each connection has at most one dialog waiting for its answer; showing a new one forgets
// the old one. The answer runs the callback given when the dialog was shown, on the thread that
// processes the answer, without any lock of this service held: a callback may show the next
// dialog or end the connection.
//
// Threading: every operation may be called from any thread. mutex_ guards the pending dialogs and
// the id counter together, so two dialogs shown at once get different ids.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <spdlog/fwd.h>

#include "chat/ChatLimits.h"
#include "core/Clock.h"
#include "core/IConnectionEndListener.h"
#include "core/LogLineBudget.h"
#include "wire/packets/ui.h"

namespace rivo {
class DualConnection;
}  // namespace rivo

namespace vek::server {

class DialogService final : public IConnectionEndListener {
 public:
  using MessageCallback = std::function<void(rivo::DualConnection&, std::uint32_t button)>;
  using ListCallback = std::function<void(rivo::DualConnection&, std::uint32_t button,
                                          std::uint32_t list_index, const std::string& input)>;
  using TextInputCallback =
      std::function<void(rivo::DualConnection&, std::uint32_t button, const std::string& input)>;

  // The input kind that asks the client to hide what is typed.
  static constexpr std::uint32_t kPasswordInput = 1;

  // The clock times the budget of the refused-answer log lines.
  explicit DialogService(std::shared_ptr<spdlog::logger> logger, std::shared_ptr<const Clock> clock);
  DialogService(const DialogService&) = delete;
  DialogService& operator=(const DialogService&) = delete;

  void ShowMessageDialog(rivo::DualConnection& connection, std::string_view title,
                         std::string_view description, const std::vector<std::string>& buttons,
                         MessageCallback callback);
  // A message whose answer changes nothing.
  void ShowMessageDialog(rivo::DualConnection& connection, std::string_view title,
                         std::string_view description, const std::vector<std::string>& buttons);
  void ShowListDialog(rivo::DualConnection& connection, std::string_view title, std::string_view description,
                      const std::vector<packets::ui::ListSelectItem>& items,
                      const std::vector<std::string>& buttons, ListCallback callback);
  void ShowTextInputDialog(rivo::DualConnection& connection, std::string_view title,
                           std::string_view description, std::uint32_t input_kind,
                           const std::vector<std::string>& buttons, TextInputCallback callback);

  // Runs the callback of the answered dialog when the answer is the owner's and stays within what
  // the dialog showed; otherwise logs why and runs nothing.
  void ProcessDialogResponse(rivo::DualConnection& connection, const packets::ui::DialogResponse& response);

  // Forgets the connection's pending dialogs without running their callbacks.
  void ClearPendingDialogs(const rivo::DualConnection& connection);
  // The server is shutting down: forgets every pending dialog without running its callback and
  // keeps none shown from now on. Its connections close without ending one by one, so nothing
  // else would release what the callbacks hold.
  void Stop();
  void OnConnectionEnding(rivo::DualConnection& connection, std::string_view reason) override;

  std::size_t PendingCount() const;

 private:
  using Answer = std::function<void(rivo::DualConnection&, const packets::ui::DialogResponse&)>;

  struct PendingDialog {
    std::uint32_t owner = 0;
    // Held weakly: a connection that is gone leaves an entry that nothing can answer, and the next
    // dialog shown sweeps it away.
    std::weak_ptr<rivo::DualConnection> connection;
    std::size_t button_count = 0;
    // Only list dialogs check the list index.
    bool has_list = false;
    std::size_t item_count = 0;
    Answer answer;
  };

  // Registers the dialog and returns its id, or 0 when the connection is ending or the service has
  // stopped (nothing is kept and nothing is to be sent).
  std::uint32_t Register(rivo::DualConnection& connection, PendingDialog dialog);
  // Sends the dialog packet; forgets the dialog when the connection drops it.
  template <class Body>
  void Deliver(rivo::DualConnection& connection, std::uint32_t id, const Body& body);
  bool WithinShown(const PendingDialog& dialog, const packets::ui::DialogResponse& response) const;
  // Takes the next id that no pending dialog uses. Called under mutex_.
  std::uint32_t TakeId();
  static packets::ui::BaseDialogInfo Info(std::uint32_t id, std::string_view title,
                                          std::string_view description,
                                          const std::vector<std::string>& buttons);

  // A client can send answers to dialogs it was never shown as fast as it likes.
  void LogRefusedAnswer(const std::string& line);

  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<const Clock> clock_;
  LogLineBudget refused_answer_lines_{kRefusedDialogAnswerLogsPerSecond};
  mutable std::mutex mutex_;
  // Guarded by mutex_.
  std::unordered_map<std::uint32_t, PendingDialog> pending_;
  // Guarded by mutex_.
  std::uint32_t next_id_ = 1;
  // Guarded by mutex_.
  bool stopped_ = false;
};

}  // namespace vek::server
