/*
 * Every answer goes through Answer, which builds an HTTP/1.1 response from a status, body bytes
 * and an optional content type. The JSON helpers serialize through vyjson, and ComeBackLater adds
 * a retry hint to an empty 503.
 */
#include "webapi/HttpResponses.h"

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "webapi/WebApiLimits.h"
#include "wire/Vyjson.h"

namespace vek::server {

namespace http = boost::beast::http;

HttpResponse Answer(http::status status, AnswerBytes body, std::string_view content_type) {
  // 11 is Beast's encoding of HTTP/1.1.
  HttpResponse response(status, 11);
  // An empty content type leaves the field unset, as Empty does, so a bodiless answer carries
  // none.
  if (!content_type.empty())
    response.set(http::field::content_type,
                 boost::beast::string_view(content_type.data(), content_type.size()));
  response.body() = std::move(body);
  return response;
}

HttpResponse Empty(http::status status) {
  return Answer(status, {}, {});
}

// Player names and backend texts need not be UTF-8: their invalid bytes are replaced, so that
// no name can make an answer fail.
HttpResponse Json(const nlohmann::json& body, http::status status) {
  return Answer(status, vyjson::dump(body, -1, nlohmann::json::error_handler_t::replace), "text/json");
}

HttpResponse Error(std::string_view text, http::status status) {
  return Json({{"ok", false}, {"message", text}}, status);
}

HttpResponse Result(bool ok, std::string_view text) {
  return Json({{"ok", ok}, {"message", text}}, http::status::ok);
}

HttpResponse ComeBackLater() {
  HttpResponse response = Empty(http::status::service_unavailable);
  response.set(http::field::retry_after, std::to_string(kWebPoolRetryAfter.count()));
  response.keep_alive(false);
  return response;
}

}  // namespace vek::server
