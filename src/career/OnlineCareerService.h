#pragma once
// The server's entry point to the online career: the career switch, the stock vehicle list, the
// tuning prices and the asynchronous career operations. Every operation runs on the career task
// pool, serialized with the other work of the same player, and calls its callback exactly once on
// a pool thread, with a failed response when the work failed or raised. Callers that touch a
// connection from a callback continue on its strand (wire/rivo/ConnectionContinuation.h).
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/fwd.h>

#include "career/CareerMoney.h"
#include "career/CareerProgressionExtendedData.h"
#include "career/CareerTaskPool.h"
#include "career/ICareerService.h"
#include "career/RaceCompletion.h"
#include "career/SettlingWork.h"
#include "career/StockVehicleRecord.h"
#include "career/TieredTuningPrices.h"
#include "core/config/CareerConfig.h"
#include "wire/packets/career.h"
#include "wire/packets/preferences.h"

namespace vek::server {

class OnlineCareerService {
 public:
  // A player's name to the stock categories offered to that player.
  using StockCategoryProvider = std::function<std::vector<std::string>(std::string_view username)>;

  using ProfileCallback =
      std::function<void(const career::ServiceResponse<packets::career::ProfileDetails>&)>;
  using CoreProfileCallback =
      std::function<void(const career::ServiceResponse<career::PlayerCoreProfileData>&)>;
  using RaceCallback = std::function<void(const career::ServiceResponse<career::RaceCompletion>&)>;
  using DoneCallback = std::function<void(const career::ServiceResponse<void>&)>;

  // Loads the tuning prices from the working directory and starts the task pool, career on or off.
  // stock_categories is required.
  OnlineCareerService(const CareerConfig& career, std::shared_ptr<career::ICareerService> api,
                      std::shared_ptr<spdlog::logger> logger, StockCategoryProvider stock_categories);
  // Shutdown().
  ~OnlineCareerService();
  OnlineCareerService(const OnlineCareerService&) = delete;
  OnlineCareerService& operator=(const OnlineCareerService&) = delete;

  // Drops the queued tasks that settle nothing (their callbacks never run), lets the running ones
  // and those that settle what a player was given or told finish and joins the pool; later
  // operations are dropped too. Called before the connections close, so that a payment's last
  // steps can still tell their players. The settling gets kSettlingTimeAtStop in all: past it, one
  // line says so, the career calls still running are cut and the settling tasks not yet begun are
  // skipped, each piece of work they were for named as left undone, with a line counting them.
  void Shutdown();

  // The settling work in flight: each kind's pieces begin and end here, and the tasks that settle
  // them are posted with their tickets, so that the stop names what it leaves undone.
  const std::shared_ptr<career::SettlingWork>& Settling() const { return settling_; }
  // At the stop's signal: one line for each piece of settling work in flight.
  void NameSettlingInFlight() const;

  // Whether the online career is on: set by the configuration, switched off for good when the
  // stock list cannot be fetched at start-up.
  bool IsEnabled() const { return config_.enabled; }

  // The career web API, for the blocking steps of dialogs; call it from RunTask, never from a
  // connection's strand.
  career::ICareerService& Api() const { return *api_; }

  // The provider's answer.
  std::vector<std::string> GetStockCategories(std::string_view username) const;

  // With the career on and sign-in verifying nobody's account, switches the career off for good
  // with one error line: money is kept under the user name, and anyone could sign in under
  // another player's. Called once, during start-up, before LoadStockVehicles.
  void RequireVerifiedAccounts(bool accounts_verified);

  // With the career on: fetches the "default" stock vehicles, or switches the career off when
  // that fails. Called once, during start-up.
  void LoadStockVehicles();

  // Read-only after construction.
  const career::TieredTuningPrices& TuningPrices() const { return tuning_prices_; }

  using CareerWork = career::CareerWork;
  // Asked when a Plain task's turn comes: false (the player it was for has gone) skips it.
  using Wanted = career::CareerTaskPool::Wanted;
  // The piece of settling work a task is for (Settling()), and the one mark of settling work: a
  // task given a ticket settles what a player was already given or told, whatever its work kind
  // says, and is named as left undone when the stop skips or refuses it. 0 for none.
  using SettlingTicket = career::SettlingWork::Ticket;

  // Queues work on the pool, after the player's earlier career work and before the later: what
  // reads and writes a player's career documents outside this service goes through here. False
  // when the task was refused (the player's queue is full, which is logged once, or the pool is
  // stopping) and will never run. With a ticket it is settling work (CareerTaskPool::PostSettling):
  // work and wanted then have no say.
  bool RunTask(const std::string& username, std::function<void()> task, CareerWork work = CareerWork::Moves,
               Wanted wanted = {}, SettlingTicket settling = 0);

  void RequestOnlineProfileDetailsAsync(const std::string& username, ProfileCallback callback,
                                        Wanted wanted = {});
  void GetPlayerProfileDataAsync(const std::string& username, CoreProfileCallback callback);
  // A finished race's reward and its count were announced to the player: posted with their
  // ticket, both are settling work, never refused for a full queue, run in the stop's time for
  // settling, and the piece the ticket stands for is named as left undone when the stop leaves it.
  // Adds the amount to the player's cash, then answers with the refreshed profile.
  void AwardPlayerMoneyAsync(const std::string& username, career::CareerMoney amount,
                             ProfileCallback callback, SettlingTicket settling = 0);
  // Counts the race (and the win), moves the player up a level when a goal is met, stores the
  // progression and answers with it and the refreshed profile.
  void NotifyPlayerCompletedRaceAsync(const std::string& username, bool won, RaceCallback callback,
                                      SettlingTicket settling = 0);
  void PurchasePlayerVehicleAsync(const std::string& username, std::int32_t stock_cid, DoneCallback callback);
  void SellPlayerVehicleAsync(const std::string& username, std::int32_t career_cid, DoneCallback callback);
  // Re-prices a garage change from the stored vehicle and the price lists, settles markers and
  // money, stores the new block and answers with the refreshed profile; all of it one task, so two
  // changes of one car apply one after the other.
  void CustomizePlayerVehicleAsync(const std::string& username, std::int32_t career_cid,
                                   std::vector<packets::career::VisualCustomizationItem> visual,
                                   std::vector<packets::career::PerformanceCustomizationItem> performance,
                                   ProfileCallback callback);
  // Stores the seven tuning values in the vehicle's block, every other byte unchanged.
  void UpdatePlayerPerformanceTuningAsync(const std::string& username, std::int32_t career_cid,
                                          const PerformanceTuning& tuning, DoneCallback callback,
                                          Wanted wanted = {});
  // Store the document; a failed write is logged.
  void NotifyProfilePreferencesChangedAsync(const std::string& username,
                                            const OnlineProfilePreferences& preferences);
  void NotifyMelovoxPreferencesChangedAsync(const std::string& username,
                                            const std::vector<OnlineProfileMelovoxRecord>& tracks);
  void NotifyControllerPreferencesChangedAsync(
      const std::string& username, const std::vector<packets::career::ControllerKeyBinding>& keybinds);

 private:
  // Runs work on the pool and hands its outcome, or the caught exception as a failure, to the
  // callback once; work refused for a full queue fails at once, on the caller's thread.
  template <class T, class Work>
  void RunOperation(std::string_view operation, const std::string& username, Work work,
                    std::function<void(const career::ServiceResponse<T>&)> callback,
                    CareerWork kind = CareerWork::Moves, Wanted wanted = {}, SettlingTicket settling = 0);
  // RunTask's queueing, telling why a task was refused.
  career::Posted Post(const std::string& username, std::function<void()> task, CareerWork work, Wanted wanted,
                      SettlingTicket settling = 0);
  career::ServiceResponse<packets::career::ProfileDetails> AssembleProfile(const std::string& username);
  void StorePreferenceDocument(std::string_view operation, const std::string& username, std::string_view key,
                               std::string document);

  CareerConfig config_;
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<career::ICareerService> api_;
  std::vector<career::StockVehicleRecord> stock_vehicles_;
  std::mutex mutex_;  // guards stock_vehicles_
  career::TieredTuningPrices tuning_prices_;
  const StockCategoryProvider stock_category_provider_;
  // Shared with the pool's tasks, which name what the stop leaves undone.
  const std::shared_ptr<career::SettlingWork> settling_ = std::make_shared<career::SettlingWork>();
  career::CareerTaskPool pool_;  // last: stopped before anything its tasks use goes away
};

}  // namespace vek::server
