#include "career/RemoteCareerService.h"

#include <chrono>

#include <nlohmann/json.hpp>

#include "career/CareerBase64.h"

namespace vek::career {

namespace {

using nlohmann::json;

// A dead backend must not hold a career call for long; an answer may take a while to assemble.
constexpr server::ApiTimeouts kCareerTimeouts{.connect = std::chrono::seconds(10),
                                              .read = std::chrono::seconds(60)};

template <class T>
ServiceResponse<T> NoAnswer(int error) {
  return {ServiceErrorType::InternalError, "HTTP request failed - " + server::ApiErrorName(error)};
}

// The elements of an array, the member values of an object, nothing for null.
std::vector<json> Elements(const json& value) {
  std::vector<json> out;
  if (value.is_null()) return out;
  for (const auto& element : value) out.push_back(element);
  return out;
}

StockVehicleRecord ReadStockVehicle(const json& element) {
  StockVehicleRecord record;
  record.id = element.at("id").get<std::int32_t>();
  record.model = element.at("model").get<std::string>();
  record.customization = DecodeCustomizationText(element.at("customization").get<std::string>());
  record.category = element.at("category").get<std::string>();
  record.price = element.at("price").get<std::uint32_t>();
  return record;
}

}  // namespace

RemoteCareerService::RemoteCareerService(const server::ApiEndpointConfig& career)
    : endpoint_(career), client_(career, kCareerTimeouts) {}

ServiceResponse<std::vector<StockVehicleRecord>> RemoteCareerService::GetStockVehicles(
    const std::vector<std::string>& categories) {
  using Result = ServiceResponse<std::vector<StockVehicleRecord>>;
  // The categories are the server's own fixed names, never a client's text.
  const std::string list = json(categories).dump(-1, ' ', false, json::error_handler_t::strict);
  const server::ApiResult answer = client_.Get("/api/vek/career/v1/cars/stock?categories=" + list);
  if (!answer.response) return NoAnswer<std::vector<StockVehicleRecord>>(answer.error);
  const json body = json::parse(answer.response->body);
  if (answer.response->status != 200) {
    return Result(HttpStatusToServiceError(answer.response->status), body.at("message").get<std::string>());
  }
  std::vector<StockVehicleRecord> vehicles;
  for (const json& element : Elements(body.at("vehicles"))) vehicles.push_back(ReadStockVehicle(element));
  return Result(std::move(vehicles));
}

}  // namespace vek::career
