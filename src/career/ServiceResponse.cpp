/*
 * Turns error kinds into their enumerator names, and HTTP statuses into error kinds.
 */
#include "career/ServiceResponse.h"

namespace vek::career {

std::string_view ServiceErrorTypeName(ServiceErrorType type) {
  switch (type) {
    case ServiceErrorType::NotFound:
      return "NotFound";
    case ServiceErrorType::InvalidData:
      return "InvalidData";
    case ServiceErrorType::Unauthorized:
      return "Unauthorized";
    case ServiceErrorType::AccessDenied:
      return "AccessDenied";
    case ServiceErrorType::InternalError:
      return "InternalError";
  }
  // Reached only for a value cast in from outside the enumeration; the empty view is what callers
  // get then.
  return {};
}

ServiceErrorType HttpStatusToServiceError(int status) {
  switch (status) {
    case 404:
      return ServiceErrorType::NotFound;
    case 400:
      return ServiceErrorType::InvalidData;
    case 401:
      return ServiceErrorType::Unauthorized;
    case 403:
      return ServiceErrorType::AccessDenied;
    // Every status not listed, success codes and 5xx alike, falls here: 500 gives InternalError,
    // and so would 200 if passed.
    default:
      return ServiceErrorType::InternalError;
  }
}

}  // namespace vek::career
