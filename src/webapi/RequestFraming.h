#pragma once
// Whether a request's head frames its body in exactly one way. A head that a proxy in front could
// read as framed otherwise lets a second request hide in the body (request smuggling); such a
// request is refused and its connection closed.
#include <boost/beast/http/message.hpp>

namespace vek::server {

// False for both Content-Length and Transfer-Encoding, a Transfer-Encoding other than one single
// "chunked" or in a request of the old version 1.0, or Content-Length values that differ.
bool HasSoundFraming(const boost::beast::http::request_header<>& head);

}  // namespace vek::server
