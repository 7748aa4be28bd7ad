/*
 * Runs a priced customization plan against the career service in a fixed order: consume each
 * junkman marker, move the money, then store the block. The first failing step ends the run. If
 * its outcome is known, whatever the earlier steps settled is given back and each give-back is
 * logged. Otherwise nothing is given back, and the profile is read again for the error log.
 */
#include "career/CustomizationSettlement.h"

#include <fmt/format.h>
#include <spdlog/logger.h>

#include <vector>

#include "career/CareerMoney.h"
#include "career/UnknownOutcome.h"

namespace vek::career {

namespace {

constexpr std::string_view kSource = "OnlineCareerService::CustomizePlayerVehicleAsync";

// A marker handed back carries no parameter: junkman markers have none.
constexpr std::int32_t kReturnedMarkerParam = 0;

template <class T>
std::string Describe(const ServiceResponse<T>& response) {
  // A failure with no error type is shown as InternalError.
  if (!response.failed) return "done";
  return fmt::format("failed: {} ({})",
                     ServiceErrorTypeName(response.error.value_or(ServiceErrorType::InternalError)),
                     response.message.value_or(""));
}

class Settlement {
 public:
  Settlement(ICareerService& api, spdlog::logger& logger, const std::string& username, std::int32_t cid)
      : api_(api), logger_(logger), username_(username), cid_(cid) {}

  // Markers go first, so a marker failure leaves no money moved. For example, with cost -150 the
  // player is awarded 150, and if storing then fails, 150 is taken back.
  ServiceResponse<void> Run(const CustomizationPlan& plan) {
    for (const std::string& marker : plan.junkman_markers) {
      const auto used = api_.UtilizePlayerMarkers(username_, marker, 1);
      if (used.failed) return Abandon("UtilizePlayerMarkers", used);
      // Only markers whose use succeeded are recorded, so a give-back returns exactly these.
      consumed_markers_.push_back(marker);
    }
    const auto paid = plan.cost < 0 ? api_.AwardPlayerMoney(username_, Amount(-plan.cost))
                                    : api_.TakePlayerMoney(username_, Amount(plan.cost));
    if (paid.failed) return Abandon(plan.cost < 0 ? "AwardPlayerMoney" : "TakePlayerMoney", paid);
    // Set only once the money call succeeded, so a failed money step gives back no money.
    settled_cost_ = plan.cost;
    const auto stored = api_.UpdateCareerVehicleCustomization(username_, cid_, plan.block);
    if (stored.failed) return Abandon("UpdateCareerVehicleCustomization", stored);
    return {};
  }

 private:
  static CareerMoney Amount(std::int64_t amount) { return static_cast<CareerMoney>(amount); }

  template <class T>
  ServiceResponse<void> Abandon(std::string_view step, const ServiceResponse<T>& failed) {
    // When the failed step may have taken effect, giving back could undo it twice, so the state is
    // only logged.
    if (IsOutcomeUnknown(failed)) {
      ReportUnknown(step);
    } else {
      GiveBackMoney();
      GiveBackMarkers();
    }
    return career::FailureAs<void>(failed);
  }

  void ReportUnknown(std::string_view step) {
    const auto profile = api_.GetPlayerProfile(username_, true);
    logger_.error(
        "{} => {} for '{}' (cid={}) has an unknown outcome; nothing is given back (money settled: {}, markers used: {}). Profile read again: {}",
        kSource, step, username_, cid_, settled_cost_, consumed_markers_.size(),
        profile.failed ? Describe(profile) : fmt::format("cash={}", profile.data->cash));
  }

  void GiveBackMoney() {
    // A positive cost was taken, so it is awarded back; a negative one was paid, so it is taken
    // back.
    if (settled_cost_ == 0) return;
    if (settled_cost_ > 0) {
      Log(fmt::format("money awarded back ({})", settled_cost_),
          api_.AwardPlayerMoney(username_, Amount(settled_cost_)));
    } else {
      Log(fmt::format("money taken back ({})", -settled_cost_),
          api_.TakePlayerMoney(username_, Amount(-settled_cost_)));
    }
  }

  void GiveBackMarkers() {
    // Each give-back failure is only logged, and the rest still run.
    for (const std::string& marker : consumed_markers_) {
      Log(fmt::format("marker '{}' given back", marker),
          api_.AwardPlayerMarker(username_, marker, kReturnedMarkerParam));
    }
  }

  template <class T>
  void Log(const std::string& what, const ServiceResponse<T>& outcome) {
    const std::string text = Describe(outcome);
    if (outcome.failed) {
      logger_.error("{} => Compensation for '{}' (cid={}): {}: {}", kSource, username_, cid_, what, text);
    } else {
      logger_.info("{} => Compensation for '{}' (cid={}): {}: {}", kSource, username_, cid_, what, text);
    }
  }

  ICareerService& api_;
  spdlog::logger& logger_;
  // Held by reference: a Settlement lives only within the SettleCustomization call, so the
  // caller's string outlives it.
  const std::string& username_;
  std::int32_t cid_;
  std::vector<std::string> consumed_markers_;
  std::int64_t settled_cost_ = 0;
};

}  // namespace

ServiceResponse<void> SettleCustomization(ICareerService& api, spdlog::logger& logger,
                                          const std::string& username, std::int32_t career_cid,
                                          const CustomizationPlan& plan) {
  return Settlement(api, logger, username, career_cid).Run(plan);
}

}  // namespace vek::career
