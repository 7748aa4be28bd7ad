#pragma once
// The result of a career call: the data on success, the error kind and the backend's text on
// failure.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vek::career {

enum class ServiceErrorType : std::int32_t {
  NotFound = 0,       // HTTP 404
  InvalidData = 1,    // HTTP 400
  Unauthorized = 2,   // HTTP 401
  AccessDenied = 3,   // HTTP 403
  InternalError = 4,  // any other status, or no answer at all
};

// The enumerator's name; empty for a value outside the enumeration.
std::string_view ServiceErrorTypeName(ServiceErrorType type);
ServiceErrorType HttpStatusToServiceError(int status);

inline constexpr std::string_view kNoErrorMessage = "No error message";

template <class T>
struct ServiceResponse {
  bool failed = false;
  std::optional<T> data;
  std::optional<ServiceErrorType> error;
  std::optional<std::string> message;

  explicit ServiceResponse(T value) : data(std::move(value)), message(std::string(kNoErrorMessage)) {}
  ServiceResponse(ServiceErrorType kind, std::string text)
      : failed(true), error(kind), message(std::move(text)) {}
};

template <>
struct ServiceResponse<void> {
  bool failed = false;
  std::optional<ServiceErrorType> error;
  std::optional<std::string> message{std::string(kNoErrorMessage)};

  ServiceResponse() = default;
  ServiceResponse(ServiceErrorType kind, std::string text)
      : failed(true), error(kind), message(std::move(text)) {}
};

// A failed response of another data type, carrying the same error kind and message.
template <class To, class From>
ServiceResponse<To> FailureAs(const ServiceResponse<From>& failed) {
  return {failed.error.value_or(ServiceErrorType::InternalError), failed.message.value_or("")};
}

}  // namespace vek::career
