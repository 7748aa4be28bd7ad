#include "career/CareerAnswer.h"

#include "career/UnknownOutcome.h"

namespace vek::career {

std::string NoAnswerMessage(int error, NoAnswerText form) {
  std::string text = "HTTP request failed";
  if (form == NoAnswerText::WithErrorKind) text += " - " + server::ApiErrorName(error);
  // A request cut off after it may have reached the backend might have been carried out; a
  // caller must not tell the player that nothing happened.
  if (!server::ApiRequestNeverSent(error))
    text += kUnknownOutcomeText;
  return text;
}

ServiceResponse<void> ReadRefusal(const server::ApiResponse& response) {
  const vyjson::json body = vyjson::json::parse(response.body);
  return {HttpStatusToServiceError(response.status), body.at("message").get<std::string>()};
}

ServiceResponse<void> ReadVoidAnswer(const server::ApiResult& result) {
  if (!result.response) {
    return {ServiceErrorType::InternalError, NoAnswerMessage(result.error, NoAnswerText::WithErrorKind)};
  }
  if (result.response->status == 200) return {};
  try {
    return ReadRefusal(*result.response);
  } catch (const std::exception& e) {
    return {ServiceErrorType::InternalError, e.what()};
  }
}

}  // namespace vek::career
