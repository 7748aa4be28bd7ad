/*
 * Every asynchronous operation is a lambda handed to RunOperation. RunOperation posts it through
 * Post, onto the per-player queue or, with a ticket, the settling path. On a pool thread it runs
 * the lambda, turns a thrown exception into an InternalError response and answers the callback
 * once. Most operations chain blocking ICareerService calls, stop at the first failure with
 * FailureAs, and finish by reassembling the player's profile. Shutdown gives the pool a settling
 * budget, after which it cuts the backend calls so that blocked tasks fail and return.
 */
#include "career/OnlineCareerService.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include <fmt/format.h>
#include <spdlog/logger.h>
#include <utility>

#include "career/CustomizationPricing.h"
#include "career/CustomizationSettlement.h"
#include "career/ProfileAssembly.h"
#include "career/ProgressionDocument.h"
#include "career/RaceProgression.h"
#include "wire/packets/PreferenceDocuments.h"

namespace vek::server {

namespace {

using career::ServiceErrorType;
using career::ServiceResponse;
using packets::career::ProfileDetails;

// The message of the InternalError response a caller gets when the player's queue is full.
constexpr std::string_view kTooManyRequestsText = "Too many career requests are waiting; try again later";

// Yields an empty name when the response carries no error type, so the log line still formats.
std::string_view ErrorName(const std::optional<ServiceErrorType>& error) {
  return error ? career::ServiceErrorTypeName(*error) : std::string_view{};
}

}  // namespace

// config_ is a copy, so RequireVerifiedAccounts and LoadStockVehicles switch off this service's
// copy only, never the caller's configuration.
OnlineCareerService::OnlineCareerService(const CareerConfig& career,
                                         std::shared_ptr<career::ICareerService> api,
                                         std::shared_ptr<spdlog::logger> logger,
                                         StockCategoryProvider stock_categories)
    : config_(career),
      logger_(std::move(logger)),
      api_(std::move(api)),
      stock_category_provider_(std::move(stock_categories)) {
  // The member is checked, not the parameter, because the parameter has already been moved from.
  // Throwing here keeps GetStockCategories from ever calling an empty function.
  if (!stock_category_provider_) {
    throw std::invalid_argument("OnlineCareerService: the career needs a stock-category provider");
  }
  if (config_.enabled) {
    logger_->info("vek::OnlineCareerService => Activated");
  } else {
    logger_->info("vek::OnlineCareerService => Not using online career features");
  }
  // Loaded whether the career is on or off.
  tuning_prices_ = career::LoadTieredTuningPrices(career::kTieredTuningPricesPath, *logger_);
}

OnlineCareerService::~OnlineCareerService() {
  Shutdown();
}

void OnlineCareerService::Shutdown() {
  // The lambda runs only when the settling budget runs out, on the stopping thread. Stop returns
  // how many settling tasks were skipped.
  const std::size_t skipped = pool_.Stop(career::kSettlingTimeAtStop, [&] {
    logger_->warn(
        "The stop's time for settling ran out, the career calls cut: each piece of settling work left undone is named on a line of its own");
    // Makes the backend calls in flight fail at once, so tasks blocked on them return and the pool
    // can be joined.
    api_->Stop();
  });
  if (skipped > 0) {
    logger_->warn(
        "OnlineCareerService => {} settling career tasks not run: the stop's time for settling ran out",
        skipped);
  }
}

void OnlineCareerService::NameSettlingInFlight() const {
  settling_->NameInFlight(*logger_);
}

std::vector<std::string> OnlineCareerService::GetStockCategories(std::string_view username) const {
  return stock_category_provider_(username);
}

void OnlineCareerService::RequireVerifiedAccounts(bool accounts_verified) {
  // Nothing to do when the career is already off or the accounts are verified.
  if (!config_.enabled || accounts_verified) return;
  logger_->error(
      "vek::OnlineCareerService => Authentication is off, so no player's user name is verified and anyone could spend another player's career money - disabling online career.");
  config_.enabled = false;
}

void OnlineCareerService::LoadStockVehicles() {
  if (!config_.enabled) return;
  // The lock is held across the blocking fetch, so stock_vehicles_ is never read half-replaced.
  std::lock_guard lock(mutex_);
  auto response = api_->GetStockVehicles({"default"});
  if (response.failed) {
    logger_->error(
        "vek::OnlineCareerService => Failed to get stock cars (error={} message='{}') - disabling online career.",
        career::ServiceErrorTypeName(response.error.value_or(career::ServiceErrorType::InternalError)),
        response.message.value_or(""));
    config_.enabled = false;
    return;
  }
  // On success data is present; the move empties the response, which is not used again.
  stock_vehicles_ = std::move(*response.data);
  logger_->info("vek::OnlineCareerService => Loaded {} stock vehicles:", stock_vehicles_.size());
  for (const auto& vehicle : stock_vehicles_) {
    logger_->info("    [{}] {} (${})", vehicle.id, vehicle.model, vehicle.price);
  }
}

bool OnlineCareerService::RunTask(const std::string& username, std::function<void()> task, CareerWork work,
                                  Wanted wanted, SettlingTicket settling) {
  // Full and Stopped both give false: the task will not run either way.
  return Post(username, std::move(task), work, std::move(wanted), settling) == career::Posted::Queued;
}

career::Posted OnlineCareerService::Post(const std::string& username, std::function<void()> task,
                                         CareerWork work, Wanted wanted, SettlingTicket settling) {
  // Overwritten by both branches. The initial value only gives the variable a defined state.
  career::Posted posted = career::Posted::Stopped;
  // A nonzero ticket selects the settling path. The refusal callback then names the ticket's work
  // as left undone, and work and wanted are not passed on.
  if (settling != 0) {
    // Holds what it uses: a task refused after the stop is named on the caller's thread.
    posted = pool_.PostSettling(username, std::move(task),
                                [work_in_flight = settling_, logger = logger_, settling] {
                                  work_in_flight->LeaveUndone(settling, *logger);
                                });
  } else {
    posted = pool_.Post(username, std::move(task), work, std::move(wanted));
  }
  // Logs the limit constant, not a live count. Each refused post logs one line.
  if (posted == career::Posted::Full) {
    logger_->warn("OnlineCareerService => Player '{}' has {} career requests waiting; refusing more",
                  username, career::kMaxQueuedCareerTasksPerPlayer);
  }
  return posted;
}

template <class T, class Work>
void OnlineCareerService::RunOperation(std::string_view operation, const std::string& username, Work work,
                                       std::function<void(const ServiceResponse<T>&)> callback,
                                       CareerWork kind, Wanted wanted, SettlingTicket settling) {
  // Shared, so that a refused task can still answer through it.
  auto answer = std::make_shared<std::function<void(const ServiceResponse<T>&)>>(std::move(callback));
  // The task captures this. That holds because pool_ is the last member and the destructor calls
  // Shutdown before any member goes away.
  const career::Posted posted = Post(
      username,
      [this, operation, work = std::move(work), answer]() mutable {
        std::optional<ServiceResponse<T>> outcome;
        try {
          // A thrown exception becomes an InternalError failure with its text, so the callback is
          // answered either way.
          outcome.emplace(work());
        } catch (const std::exception& e) {
          logger_->error("OnlineCareerService::{} => Caught exception: {}", operation, e.what());
          outcome.emplace(ServiceErrorType::InternalError, e.what());
        }
        // An empty callback, as StorePreferenceDocument passes, still runs the work but answers
        // nothing.
        if (!*answer) return;
        // Once only: a callback that raises is not called again with a failure.
        try {
          (*answer)(*outcome);
        } catch (const std::exception& e) {
          logger_->error("OnlineCareerService::{} => Caught exception: {}", operation, e.what());
        }
      },
      kind, std::move(wanted), settling);
  // Work dropped at shutdown has no answer, as before; a full queue answers like a failure.
  if (posted == career::Posted::Queued || posted == career::Posted::Stopped || !*answer) return;
  // Reached only for Full: the failure is answered here, on the caller's thread, and never from
  // the pool.
  try {
    (*answer)(ServiceResponse<T>(ServiceErrorType::InternalError, std::string(kTooManyRequestsText)));
  } catch (const std::exception& e) {
    logger_->error("OnlineCareerService::{} => Caught exception: {}", operation, e.what());
  }
}

ServiceResponse<ProfileDetails> OnlineCareerService::AssembleProfile(const std::string& username) {
  // The profile is built with the player's own stock categories from the provider.
  return career::AssembleProfileDetails(*api_, username, GetStockCategories(username), *logger_);
}

void OnlineCareerService::RequestOnlineProfileDetailsAsync(const std::string& username,
                                                           ProfileCallback callback, Wanted wanted) {
  // Plain with wanted, so the pool skips the read when the player has gone before its turn.
  RunOperation<ProfileDetails>(
      "RequestOnlineProfileDetailsAsync", username, [this, username] { return AssembleProfile(username); },
      std::move(callback), CareerWork::Plain, std::move(wanted));
}

void OnlineCareerService::GetPlayerProfileDataAsync(const std::string& username,
                                                    CoreProfileCallback callback) {
  RunOperation<career::PlayerCoreProfileData>(
      "GetPlayerProfileDataAsync", username,
      [this, username] { return api_->GetPlayerProfile(username, true); }, std::move(callback),
      CareerWork::Plain);
}

void OnlineCareerService::AwardPlayerMoneyAsync(const std::string& username, career::CareerMoney amount,
                                                ProfileCallback callback, SettlingTicket settling) {
  // Moves work, and settling work when a ticket is given. When the award fails, the profile is not
  // read and the award's failure is answered.
  RunOperation<ProfileDetails>(
      "AwardPlayerMoneyAsync", username,
      [this, username, amount]() -> ServiceResponse<ProfileDetails> {
        const auto award = api_->AwardPlayerMoney(username, amount);
        if (award.failed) return career::FailureAs<ProfileDetails>(award);
        return AssembleProfile(username);
      },
      std::move(callback), CareerWork::Moves, {}, settling);
}

void OnlineCareerService::NotifyPlayerCompletedRaceAsync(const std::string& username, bool won,
                                                         RaceCallback callback, SettlingTicket settling) {
  RunOperation<career::RaceCompletion>(
      "NotifyPlayerCompletedRaceAsync", username,
      [this, username, won]() -> ServiceResponse<career::RaceCompletion> {
        const std::string key(career::kProgressionDataKey);
        // Starts from a new player's values. These are kept only when the read reports NotFound,
        // meaning no document was ever stored.
        auto progression = kNewPlayerProgression;
        const auto read = api_->GetPlayerData(username, key);
        if (!read.failed) {
          progression = career::ReadProgressionDocument(read.data->data);
        } else if (read.error != ServiceErrorType::NotFound) {
          // The stored document may exist: counting from a new player's values would overwrite it.
          return career::FailureAs<career::RaceCompletion>(read);
        }
        // Counts this race (and the win) on the stored values, then writes the whole document
        // back.
        progression = career::CountFinishedRace(progression, won);
        const auto written =
            api_->SetPlayerData(username, key, career::WriteProgressionDocument(progression));
        if (written.failed) return career::FailureAs<career::RaceCompletion>(written);
        // A failure here comes after the count is stored. The race stays counted even though the
        // caller receives a failure.
        auto profile = AssembleProfile(username);
        if (profile.failed) return career::FailureAs<career::RaceCompletion>(profile);
        return ServiceResponse(career::RaceCompletion{progression, std::move(*profile.data)});
      },
      std::move(callback), CareerWork::Moves, {}, settling);
}

void OnlineCareerService::PurchasePlayerVehicleAsync(const std::string& username, std::int32_t stock_cid,
                                                     DoneCallback callback) {
  RunOperation<void>(
      "PurchasePlayerVehicleAsync", username,
      [this, username, stock_cid]() -> ServiceResponse<void> {
        // A car of a category the player is not offered (a role's cars, say) is never sold to them.
        const auto categories = GetStockCategories(username);
        // Fetches only the categories offered to this player.
        const auto offered = api_->GetStockVehicles(categories);
        if (offered.failed) return career::FailureAs<void>(offered);
        // The id must match and the car's category must be one of the player's. Example: stock id
        // 5 in a category absent from categories is refused with InvalidData, even when the
        // backend returned it.
        const bool listed = std::any_of(offered.data->begin(), offered.data->end(), [&](const auto& car) {
          return car.id == stock_cid &&
                 std::find(categories.begin(), categories.end(), car.category) != categories.end();
        });
        if (!listed) {
          return {ServiceErrorType::InvalidData,
                  fmt::format("Stock vehicle {} is not offered to this player", stock_cid)};
        }
        return api_->PurchasePlayerVehicle(username, stock_cid);
      },
      std::move(callback));
}

void OnlineCareerService::SellPlayerVehicleAsync(const std::string& username, std::int32_t career_cid,
                                                 DoneCallback callback) {
  // Passed straight to the backend by career id, with no check here.
  RunOperation<void>(
      "SellPlayerVehicleAsync", username,
      [this, username, career_cid] { return api_->SellPlayerVehicle(username, career_cid); },
      std::move(callback));
}

void OnlineCareerService::CustomizePlayerVehicleAsync(
    const std::string& username, std::int32_t career_cid,
    std::vector<packets::career::VisualCustomizationItem> visual,
    std::vector<packets::career::PerformanceCustomizationItem> performance, ProfileCallback callback) {
  RunOperation<ProfileDetails>(
      "CustomizePlayerVehicleAsync", username,
      [this, username, career_cid, visual = std::move(visual),
       performance = std::move(performance)]() -> ServiceResponse<ProfileDetails> {
        // Pricing starts from the stored block, not from what the client claims the car holds.
        const auto vehicle = api_->GetCareerVehicleInfo(username, career_cid);
        if (vehicle.failed) return career::FailureAs<ProfileDetails>(vehicle);
        const auto plan =
            career::PriceCustomization(vehicle.data->customization, visual, performance, tuning_prices_);
        if (plan.failed) return career::FailureAs<ProfileDetails>(plan);
        const auto settled =
            career::SettleCustomization(*api_, *logger_, username, vehicle.data->id, *plan.data);
        if (settled.failed) return career::FailureAs<ProfileDetails>(settled);
        // Runs only after the block is stored, so the answer carries the settled cash.
        return AssembleProfile(username);
      },
      std::move(callback));
}

void OnlineCareerService::UpdatePlayerPerformanceTuningAsync(const std::string& username,
                                                             std::int32_t career_cid,
                                                             const PerformanceTuning& tuning,
                                                             DoneCallback callback, Wanted wanted) {
  RunOperation<void>(
      "UpdatePlayerPerformanceTuningAsync", username,
      [this, username, career_cid, tuning]() -> ServiceResponse<void> {
        const auto vehicle = api_->GetCareerVehicleInfo(username, career_cid);
        if (vehicle.failed) return career::FailureAs<void>(vehicle);
        // ApplyTuning builds the new block from the stored one. A failure there stores nothing.
        const auto block = career::ApplyTuning(vehicle.data->customization, tuning);
        if (block.failed) return career::FailureAs<void>(block);
        return api_->UpdateCareerVehicleCustomization(username, vehicle.data->id, *block.data);
      },
      std::move(callback), CareerWork::Plain, std::move(wanted));
}

void OnlineCareerService::StorePreferenceDocument(std::string_view operation, const std::string& username,
                                                  std::string_view key, std::string document) {
  // Fire and forget: with DoneCallback{} nobody is answered, so the failure is logged inside the
  // work.
  RunOperation<void>(
      operation, username,
      [this, operation, username, key, document = std::move(document)] {
        const auto written = api_->SetPlayerData(username, std::string(key), document);
        if (written.failed) {
          logger_->error(
              "OnlineCareerService::{} => Failed to update preference data (error={} message='{}')",
              operation, ErrorName(written.error), written.message.value_or(""));
          // An error type missing from the backend response becomes InternalError.
          return ServiceResponse<void>(written.error.value_or(ServiceErrorType::InternalError),
                                       written.message.value_or(""));
        }
        return ServiceResponse<void>();
      },
      DoneCallback{}, CareerWork::Plain);
}

void OnlineCareerService::NotifyProfilePreferencesChangedAsync(const std::string& username,
                                                               const OnlineProfilePreferences& preferences) {
  // Each of the three preference handlers serializes its data on the caller's thread and stores it
  // under its own key.
  StorePreferenceDocument("NotifyProfilePreferencesChangedAsync", username,
                          packets::career::kProfilePreferencesDataKey,
                          packets::career::WriteProfilePreferencesDocument(preferences));
}

void OnlineCareerService::NotifyMelovoxPreferencesChangedAsync(
    const std::string& username, const std::vector<OnlineProfileMelovoxRecord>& tracks) {
  StorePreferenceDocument("NotifyMelovoxPreferencesChangedAsync", username,
                          packets::career::kMelovoxPreferencesDataKey,
                          packets::career::WriteMelovoxDocument(tracks));
}

void OnlineCareerService::NotifyControllerPreferencesChangedAsync(
    const std::string& username, const std::vector<packets::career::ControllerKeyBinding>& keybinds) {
  StorePreferenceDocument("NotifyControllerPreferencesChangedAsync", username,
                          packets::career::kControllerConfigDataKey,
                          packets::career::WriteControllerConfigDocument(keybinds));
}

}  // namespace vek::server
