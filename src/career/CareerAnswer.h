#pragma once
// What the career backend's answer to one request means: the result under its key on status
// 200, the backend's refusal otherwise. An answer that cannot be read as agreed is a failure of
// the operation, never an exception for its caller. Only a refusal in the backend's own words
// (or no request sent at all) says that nothing happened: a 200 that cannot be read, a gateway's
// page or any server error without the backend's message may follow a request the backend
// carried out, so those fail with an unknown outcome.
#include <exception>
#include <string>
#include <string_view>

#include "career/ServiceResponse.h"
#include "career/UnknownOutcome.h"
#include "core/ApiClient.h"
#include "wire/Vyjson.h"

namespace vek::career {

// How a request that got no answer is described: with the short name of what ended it (or, for an
// answer cut at one of its bounds, the client's words for it), or, for the premium operations,
// without it.
enum class NoAnswerText { WithErrorKind, Plain };

std::string NoAnswerMessage(const server::ApiResult& result, NoAnswerText form);

// A refusal: the kind by the status, the message from the "message" member. Throws when the body
// is not JSON or has no text under "message".
ServiceResponse<void> ReadRefusal(const server::ApiResponse& response);

// Any status but 200: the backend's refusal, or a failure of unknown outcome.
ServiceResponse<void> ReadFailure(const server::ApiResponse& response);

// Status 200 is a success whatever the body holds.
ServiceResponse<void> ReadVoidAnswer(const server::ApiResult& result);

template <class T, class Read>
ServiceResponse<T> ReadDataAnswer(const server::ApiResult& result, std::string_view key, Read read,
                                  NoAnswerText form = NoAnswerText::WithErrorKind) {
  if (!result.response) return {ServiceErrorType::InternalError, NoAnswerMessage(result, form)};
  if (result.response->status != 200) {
    const ServiceResponse<void> failure = ReadFailure(*result.response);
    return {*failure.error, *failure.message};
  }
  try {
    const vyjson::json body = vyjson::parse(result.response->body);
    return ServiceResponse<T>(read(body.at(std::string(key))));
  } catch (const std::exception& e) {
    return {ServiceErrorType::InternalError, std::string(e.what()).append(kUnknownOutcomeText)};
  }
}

}  // namespace vek::career
