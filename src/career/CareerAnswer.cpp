#include "career/CareerAnswer.h"

#include "career/UnknownOutcome.h"
#include "wire/Vyjson.h"

namespace vek::career {

std::string NoAnswerMessage(const server::ApiResult& result, NoAnswerText form) {
  std::string text = "HTTP request failed";
  if (form == NoAnswerText::WithErrorKind) {
    text += " - ";
    text += result.PastABound() ? result.cause : result.error_name;
  }
  // A request cut off after it may have reached the backend might have been carried out; a
  // caller must not tell the player that nothing happened.
  if (!result.NeverSent()) text += kUnknownOutcomeText;
  return text;
}

ServiceResponse<void> ReadRefusal(const server::ApiResponse& response) {
  const vyjson::json body = vyjson::parse(response.body);
  return {HttpStatusToServiceError(response.status), body.at("message").get<std::string>()};
}

namespace {

// A gateway answers these when it lost the backend, possibly after passing the request on; a body
// that reads like a refusal may be the gateway's own.
bool IsGatewayFailure(int status) {
  return status == 502 || status == 503 || status == 504;
}

constexpr int kFirstServerError = 500;

}  // namespace

ServiceResponse<void> ReadFailure(const server::ApiResponse& response) {
  try {
    ServiceResponse<void> refusal = ReadRefusal(response);
    if (IsGatewayFailure(response.status)) {
      return {ServiceErrorType::InternalError, refusal.message->append(kUnknownOutcomeText)};
    }
    return refusal;
  } catch (const std::exception& e) {
    std::string text = e.what();
    if (response.status >= kFirstServerError) text += kUnknownOutcomeText;
    return {ServiceErrorType::InternalError, text};
  }
}

ServiceResponse<void> ReadVoidAnswer(const server::ApiResult& result) {
  if (!result.response) {
    return {ServiceErrorType::InternalError, NoAnswerMessage(result, NoAnswerText::WithErrorKind)};
  }
  if (result.response->status == 200) return {};
  return ReadFailure(*result.response);
}

}  // namespace vek::career
