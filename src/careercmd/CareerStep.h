#pragma once
// How the career commands talk to the career backend: the blocking call runs in the player's
// career queue (never on a connection's strand, so a slow backend holds nobody else), and what
// follows runs on the connection's strand, skipped when the connection closed meanwhile.
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <spdlog/fwd.h>

#include "career/ICareerService.h"
#include "career/OnlineCareerService.h"
#include "career/ServiceResponse.h"
#include "career/UnknownOutcome.h"
#include "wire/rivo/ConnectionContinuation.h"

namespace rivo {
class DualConnection;
}  // namespace rivo

namespace vek::server {

using career::FailureAs;
using career::IsOutcomeUnknown;

// What a player is told when their career work was refused: too much of it is waiting already.
inline constexpr std::string_view kCareerBusyText = "Too many career requests are waiting; try again later";

// The response's message, or the empty text.
template <class T>
std::string MessageOf(const career::ServiceResponse<T>& response) {
  return response.message.value_or("");
}

// Runs continuation on the connection's strand; an exception it raises is logged to logger, never
// thrown into the strand.
void ContinueCommand(std::shared_ptr<spdlog::logger> logger,
                     const std::weak_ptr<rivo::DualConnection>& connection,
                     std::function<void(rivo::DualConnection&)> continuation);

// Runs work in queue's career queue (a player's name) and continues with its response on the
// connection, as ContinueCommand does. An exception raised by the work arrives as a failed
// response with its text.
// A step that moves nothing is skipped when the connection has closed before its turn; a step
// refused for a full queue continues at once with a failure.
template <class T>
void RunCareerStep(OnlineCareerService& career, std::shared_ptr<spdlog::logger> logger,
                   const std::string& queue, std::weak_ptr<rivo::DualConnection> connection,
                   std::function<career::ServiceResponse<T>(career::ICareerService&)> work,
                   std::function<void(rivo::DualConnection&, const career::ServiceResponse<T>&)> then,
                   career::CareerWork kind = career::CareerWork::Plain) {
  const bool queued = career.RunTask(
      queue,
      [api = &career.Api(), logger, connection, work = std::move(work), then] {
        auto response = [&]() -> career::ServiceResponse<T> {
          try {
            return work(*api);
          } catch (const std::exception& e) {
            return {career::ServiceErrorType::InternalError, e.what()};
          }
        }();
        ContinueCommand(logger, connection, [then, response = std::move(response)](rivo::DualConnection& on) {
          then(on, response);
        });
      },
      kind, rivo::WhileOpen(connection));
  if (queued) return;
  ContinueCommand(std::move(logger), connection, [then](rivo::DualConnection& on) {
    then(on,
         career::ServiceResponse<T>(career::ServiceErrorType::InternalError, std::string(kCareerBusyText)));
  });
}

// Requests the player's fresh profile and sends it to the connection when it comes.
void RefreshProfile(OnlineCareerService& career, std::shared_ptr<spdlog::logger> logger,
                    const std::string& username, std::weak_ptr<rivo::DualConnection> connection);

}  // namespace vek::server
