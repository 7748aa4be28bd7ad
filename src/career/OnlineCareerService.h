#pragma once
// The server's entry point to the online career. For now: the career switch, the stock vehicle
// list fetched at start-up and the stock-category provider; the asynchronous operations, the
// tuning prices and the task pool come with the career subsystem.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/logger.h>

#include "career/ICareerService.h"
#include "career/StockVehicleRecord.h"
#include "core/config/CareerConfig.h"

namespace vek::server {

class OnlineCareerService {
 public:
  static constexpr std::string_view component_name = "class vek::server::OnlineCareerService";

  // A player's name to the stock categories offered to that player.
  using StockCategoryProvider = std::function<std::vector<std::string>(std::string_view username)>;

  OnlineCareerService(const CareerConfig& career, std::shared_ptr<career::ICareerService> api,
                      std::shared_ptr<spdlog::logger> logger);
  OnlineCareerService(const OnlineCareerService&) = delete;
  OnlineCareerService& operator=(const OnlineCareerService&) = delete;

  // Whether the online career is on: set by the configuration, switched off for good when the
  // stock list cannot be fetched at start-up.
  bool IsEnabled() const { return config_.enabled; }

  // Installed once during start-up, before any connection exists.
  void SetStockCategoryProvider(StockCategoryProvider provider);
  // The provider's answer, or just "default" while none is installed.
  std::vector<std::string> GetStockCategories(std::string_view username) const;

  // With the career on: fetches the "default" stock vehicles, or switches the career off when
  // that fails. Called once, during start-up.
  void LoadStockVehicles();

 private:
  CareerConfig config_;
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<career::ICareerService> api_;
  std::vector<career::StockVehicleRecord> stock_vehicles_;
  std::mutex mutex_;
  StockCategoryProvider stock_category_provider_;
};

}  // namespace vek::server
