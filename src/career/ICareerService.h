#pragma once
// The career web API, one blocking HTTP exchange per operation. The other operations come with
// the career subsystem.
#include <string>
#include <vector>

#include "career/ServiceResponse.h"
#include "career/StockVehicleRecord.h"

namespace vek::career {

class ICareerService {
 public:
  virtual ~ICareerService() = default;

  // The stock vehicles of the given categories.
  virtual ServiceResponse<std::vector<StockVehicleRecord>> GetStockVehicles(
      const std::vector<std::string>& categories) = 0;
};

}  // namespace vek::career
