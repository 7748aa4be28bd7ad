#pragma once
// What the web API's connections hand each whole request to.
#include <functional>

#include <boost/asio/ip/address.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "webapi/AnswerBody.h"

namespace vek::server {

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;
using HttpResponse = boost::beast::http::response<AnswerBody>;
// Sends the answer through its connection; may be called from any thread, exactly once.
using HttpAnswer = std::function<void(HttpResponse)>;

class IHttpHandler {
 public:
  virtual ~IHttpHandler() = default;
  // Called on the event loop, which it must not hold: work that waits on a disk or a backend goes
  // elsewhere and answers from there.
  virtual void Handle(HttpRequest request, const boost::asio::ip::address& peer, HttpAnswer answer) = 0;
};

}  // namespace vek::server
