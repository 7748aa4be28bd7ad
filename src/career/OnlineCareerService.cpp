#include "career/OnlineCareerService.h"

#include <utility>

namespace vek::server {

OnlineCareerService::OnlineCareerService(const CareerConfig& career,
                                         std::shared_ptr<career::ICareerService> api,
                                         std::shared_ptr<spdlog::logger> logger)
    : config_(career), logger_(std::move(logger)), api_(std::move(api)) {
  if (config_.enabled) {
    logger_->info("vek::OnlineCareerService => Activated");
  } else {
    logger_->info("vek::OnlineCareerService => Not using online career features");
  }
}

void OnlineCareerService::SetStockCategoryProvider(StockCategoryProvider provider) {
  stock_category_provider_ = std::move(provider);
}

std::vector<std::string> OnlineCareerService::GetStockCategories(std::string_view username) const {
  if (stock_category_provider_) return stock_category_provider_(username);
  return {"default"};
}

void OnlineCareerService::LoadStockVehicles() {
  if (!config_.enabled) return;
  std::lock_guard lock(mutex_);
  auto response = api_->GetStockVehicles({"default"});
  if (response.failed) {
    logger_->error(
        "vek::OnlineCareerService => Failed to get stock cars (error={} message='{}') - disabling online "
        "career.",
        career::ServiceErrorTypeName(response.error.value_or(career::ServiceErrorType::InternalError)),
        response.message.value_or(""));
    config_.enabled = false;
    return;
  }
  stock_vehicles_ = std::move(*response.data);
  logger_->info("vek::OnlineCareerService => Loaded {} stock vehicles:", stock_vehicles_.size());
  for (const auto& vehicle : stock_vehicles_) {
    logger_->info("    [{}] {} (${})", vehicle.id, vehicle.model, vehicle.price);
  }
}

}  // namespace vek::server
