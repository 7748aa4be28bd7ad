/*
 * Supplies the two non-template helpers behind the career commands. ContinueCommand posts a
 * continuation to a connection's strand and logs any exception it throws instead of letting it
 * escape. RefreshProfile asks the career service for fresh profile details and, when they arrive,
 * sends them to the connection through ContinueCommand.
 */
#include "careercmd/CareerStep.h"

#include <spdlog/logger.h>

#include "career/SendProfileDetails.h"
#include "wire/rivo/DualConnection.h"

namespace vek::server {

void ContinueCommand(std::shared_ptr<spdlog::logger> logger,
                     const std::weak_ptr<rivo::DualConnection>& connection,
                     std::function<void(rivo::DualConnection&)> continuation) {
  rivo::ContinueOnStrand(connection, [logger = std::move(logger),
                                      continuation = std::move(continuation)](rivo::DualConnection& on) {
    // The exception is caught inside the strand task, so one failing dialog step cannot disturb
    // other work on that strand.
    try {
      continuation(on);
    } catch (const std::exception& e) {
      logger->error("OnlineCareerCommandModule => Caught exception: {}", e.what());
    }
  });
}

void RefreshProfile(OnlineCareerService& career, std::shared_ptr<spdlog::logger> logger,
                    const std::string& username, std::weak_ptr<rivo::DualConnection> connection) {
  // The request is tied to the connection staying open, in the same way RunCareerStep ties its
  // steps.
  auto wanted = rivo::WhileOpen(connection);
  career.RequestOnlineProfileDetailsAsync(
      username,
      [logger = std::move(logger), connection = std::move(connection)](
          const career::ServiceResponse<packets::career::ProfileDetails>& response) {
        // A failed refresh is dropped without telling the player.
        if (response.failed) return;
        // The profile is copied into the continuation because response is only a reference that is
        // valid during this callback.
        ContinueCommand(logger, connection, [profile = *response.data](rivo::DualConnection& on) {
          career::SendProfileDetails(on, profile);
        });
      },
      std::move(wanted));
}

}  // namespace vek::server
