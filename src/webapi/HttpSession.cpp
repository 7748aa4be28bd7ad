#include "webapi/HttpSession.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/read_size.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "webapi/RequestFraming.h"
#include "webapi/WebApiLimits.h"

namespace vek::server {

namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// A chunk's size line and its end on the wire, besides its extensions: digits and two line ends.
constexpr std::size_t kChunkFramingBytes = 20;

}  // namespace

HttpSession::HttpSession(boost::asio::ip::tcp::socket socket, const boost::asio::ip::address& peer,
                         std::shared_ptr<IHttpHandler> handler, std::shared_ptr<HttpConnectionTable> table)
    : stream_(std::move(socket)),
      peer_(peer),
      handler_(std::move(handler)),
      table_(std::move(table)),
      buffer_(kMaxRequestHeadBytes + kMaxRequestBodyBytes),
      head_scan_(kMaxRequestHeadBytes, kMaxRequestHeaderFields),
      count_chunk_([this](std::uint64_t size, beast::string_view extensions, beast::error_code& error) {
        body_wire_bytes_ += static_cast<std::size_t>(std::min<std::uint64_t>(size, kMaxRequestBodyBytes)) +
                            extensions.size() + kChunkFramingBytes;
        if (body_wire_bytes_ > kMaxRequestBodyBytes) error = http::error::body_limit;
      }) {}

HttpSession::~HttpSession() {
  if (id_ != 0) table_->Leave(id_);
}

void HttpSession::Admitted(std::uint64_t id) {
  id_ = id;
}

void HttpSession::Start() {
  // Reads of what has already come must never wait.
  boost::system::error_code ignored;
  stream_.socket().non_blocking(true, ignored);
  boost::asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->WaitForRequest(); });
}

void HttpSession::Close() {
  boost::asio::post(stream_.get_executor(), [self = shared_from_this()] { self->Shut(); });
}

void HttpSession::WaitForRequest() {
  if (closed_) return;
  // A pipelined request waits its turn behind the work of the other connections, so that no
  // client holds the thread for a row of requests.
  if (buffer_.size() > 0) {
    return boost::asio::post(stream_.get_executor(), [self = shared_from_this()] { self->ReadHead(); });
  }
  // A client usually sends its request with the connection: what has already come is taken at
  // once, without a wait on the socket and a thread hop to its end.
  boost::system::error_code error;
  const std::size_t read = stream_.socket().read_some(buffer_.prepare(kFirstReadBytes), error);
  if (!error) {
    buffer_.commit(read);
    return ReadHead();
  }
  if (error != boost::asio::error::would_block) return Shut();
  stream_.expires_after(kHttpKeepAliveIdle);
  stream_.async_read_some(buffer_.prepare(kFirstReadBytes),
                          [self = shared_from_this()](const beast::error_code& error, std::size_t read) {
                            if (error) return self->Shut();
                            self->buffer_.commit(read);
                            self->ReadHead();
                          });
}

void HttpSession::ReadHead() {
  if (closed_) return;
  parser_.emplace();
  parser_->header_limit(static_cast<std::uint32_t>(kMaxRequestHeadBytes));
  // The only bound of a body framed by its length; a chunked body's framing is counted besides.
  parser_->body_limit(kMaxRequestBodyBytes);
  body_wire_bytes_ = 0;
  parser_->on_chunk_header(count_chunk_);
  head_scan_.Reset();
  // From the request's first byte to its last, however slowly they come.
  stream_.expires_after(kHttpRequestDeadline);
  ContinueHead();
}

void HttpSession::ContinueHead() {
  if (closed_) return;
  const auto come = buffer_.data();
  switch (head_scan_.Scan(std::string_view(static_cast<const char*>(come.data()), come.size()))) {
    case RequestHeadScan::Verdict::TooManyFields:
    case RequestHeadScan::Verdict::TooLarge:
      return Refuse(http::status::request_header_fields_too_large);
    case RequestHeadScan::Verdict::Whole: {
      beast::error_code error;
      if (ParseBuffered([this] { return parser_->is_header_done(); }, error)) return OnHead(error);
      break;
    }
    case RequestHeadScan::Verdict::NeedMore:
      break;
  }
  stream_.async_read_some(buffer_.prepare(beast::read_size(buffer_, kMaxRequestHeadBytes)),
                          [self = shared_from_this()](const beast::error_code& error, std::size_t read) {
                            if (error) return self->OnReadFailed(error);
                            self->buffer_.commit(read);
                            self->ContinueHead();
                          });
}

void HttpSession::OnHead(const beast::error_code& error) {
  if (error) return OnReadFailed(error);
  if (!HasSoundFraming(parser_->get().base())) return Refuse(http::status::bad_request);
  beast::error_code body_error;
  if (ParseBuffered([this] { return parser_->is_done(); }, body_error)) return OnBody(body_error);
  http::async_read(
      stream_, buffer_, *parser_,
      [self = shared_from_this()](const beast::error_code& error, std::size_t) { self->OnBody(error); });
}

bool HttpSession::ParseBuffered(const std::function<bool()>& done, beast::error_code& error) {
  while (!done()) {
    if (buffer_.size() == 0) return false;
    const std::size_t used = parser_->put(buffer_.data(), error);
    buffer_.consume(used);
    if (error == http::error::need_more) {
      error = {};
      if (used == 0) return false;
    } else if (error) {
      return true;
    }
  }
  return true;
}

void HttpSession::OnBody(const beast::error_code& error) {
  if (error) return OnReadFailed(error);
  Dispatch();
}

void HttpSession::OnReadFailed(const beast::error_code& error) {
  if (closed_ || error == beast::error::timeout || error == http::error::end_of_stream ||
      error == boost::asio::error::operation_aborted || error == boost::asio::error::eof ||
      error == boost::asio::error::connection_reset) {
    return Shut();
  }
  if (error == http::error::header_limit) return Refuse(http::status::request_header_fields_too_large);
  if (error == http::error::body_limit) return Refuse(http::status::payload_too_large);
  Refuse(http::status::bad_request);
}

void HttpSession::Dispatch() {
  if (closed_) return;
  table_->SetWaiting(id_, false);
  stream_.expires_never();
  HttpRequest request = parser_->release();
  parser_.reset();
  ++served_;
  keep_alive_ = request.keep_alive() && served_ < kMaxRequestsPerConnection;
  const bool head_only = request.method() == http::verb::head;
  auto self = shared_from_this();
  handler_->Handle(std::move(request), peer_, [self, head_only](HttpResponse response) {
    if (head_only) response.body().clear();
    boost::asio::dispatch(self->stream_.get_executor(), [self, response = std::move(response)]() mutable {
      self->Write(std::move(response));
    });
  });
}

void HttpSession::Write(HttpResponse response) {
  if (closed_) return;
  // An answer that closes (a refusal) ends the connection, whatever the request asked.
  keep_alive_ = keep_alive_ && response.keep_alive();
  response.keep_alive(keep_alive_);
  if (response.find(http::field::content_length) == response.end()) response.prepare_payload();
  response_.emplace(std::move(response));
  serializer_.emplace(*response_);
  // An answer usually fits the socket's buffer at once: written here, it needs neither the write's
  // timer nor a thread hop to its end. What does not fit is written as the socket drains.
  beast::error_code error;
  http::write(stream_.socket(), *serializer_, error);
  if (error != boost::asio::error::would_block) return OnWritten(error);
  stream_.expires_after(kHttpWriteTimeout);
  http::async_write(
      stream_, *serializer_,
      [self = shared_from_this()](const beast::error_code& error, std::size_t) { self->OnWritten(error); });
}

void HttpSession::OnWritten(const beast::error_code& error) {
  serializer_.reset();
  response_.reset();
  if (error || !keep_alive_) return Shut();
  table_->SetWaiting(id_, true);
  WaitForRequest();
}

void HttpSession::Refuse(http::status status) {
  keep_alive_ = false;
  table_->SetWaiting(id_, false);
  HttpResponse refusal(status, 11);
  refusal.prepare_payload();
  Write(std::move(refusal));
}

void HttpSession::Shut() {
  if (closed_) return;
  closed_ = true;
  beast::error_code ignored;
  stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
  stream_.close();
  // The descriptor is free again: the connection no longer counts.
  table_->Leave(id_);
}

}  // namespace vek::server
