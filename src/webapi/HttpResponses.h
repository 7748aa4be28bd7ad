#pragma once
// The answers the web API's routes and bounds build: every JSON answer in one form, and the one
// refusal of a request that found no room.
#include <string_view>

#include <boost/beast/http/status.hpp>
#include <nlohmann/json_fwd.hpp>

#include "webapi/IHttpHandler.h"

namespace vek::server {

HttpResponse Answer(boost::beast::http::status status, AnswerBytes body, std::string_view content_type);
HttpResponse Empty(boost::beast::http::status status);
// Compact, with keys in order, content type "text/json".
HttpResponse Json(const nlohmann::json& body, boost::beast::http::status status);
// {"message": text, "ok": false}.
HttpResponse Error(std::string_view text, boost::beast::http::status status);
// {"message": text, "ok": ok}, status 200.
HttpResponse Result(bool ok, std::string_view text);
// No room for the request's work: 503 with Retry-After, and the connection closes, for kept it
// would hold its place among the web API's connections while its client waits.
HttpResponse ComeBackLater();

}  // namespace vek::server
