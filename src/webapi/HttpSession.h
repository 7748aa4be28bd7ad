#pragma once
// One accepted connection of the web API, served on its event loop without ever holding a thread: the
// next request must begin within the keep-alive idle time and arrive whole within its deadline,
// its head and body within their sizes and its head within its number of fields, framed one way
// only. Only a whole request reaches the handler; a connection serves a bounded number of them,
// each pipelined one in its turn behind the other connections' work.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/status.hpp>

#include "webapi/HttpConnectionTable.h"
#include "webapi/IHttpHandler.h"
#include "webapi/RequestHeadScan.h"

namespace vek::server {

class HttpSession final : public IHttpConnection, public std::enable_shared_from_this<HttpSession> {
 public:
  // socket must run on a strand of its own.
  HttpSession(boost::asio::ip::tcp::socket socket, const boost::asio::ip::address& peer,
              std::shared_ptr<IHttpHandler> handler, std::shared_ptr<HttpConnectionTable> table);
  // Leaves the table.
  ~HttpSession() override;

  // The table has admitted the connection under id.
  void Admitted(std::uint64_t id);
  // Begins serving.
  void Start();
  // Closes the connection on its strand; pending reads and writes end.
  void Close() override;

 private:
  void WaitForRequest();
  void ReadHead();
  // Reads until the head is whole, then parses it; refuses a head beyond its bounds unparsed.
  void ContinueHead();
  void OnHead(const boost::beast::error_code& error);
  // Parses what has already come until done() holds: true when it does (or the request failed, in
  // error), false when more must be read. Bytes already here are parsed at once; a read would only
  // hand the same parse to the strand again, a thread hop on every request.
  bool ParseBuffered(const std::function<bool()>& done, boost::beast::error_code& error);
  void OnBody(const boost::beast::error_code& error);
  // A request that failed to arrive: refused with an answer where one helps, else just closed.
  void OnReadFailed(const boost::beast::error_code& error);
  void Dispatch();
  void Write(HttpResponse response);
  void OnWritten(const boost::beast::error_code& error);
  void Refuse(boost::beast::http::status status);
  void Shut();

  boost::beast::tcp_stream stream_;
  const boost::asio::ip::address peer_;
  const std::shared_ptr<IHttpHandler> handler_;
  const std::shared_ptr<HttpConnectionTable> table_;
  std::uint64_t id_ = 0;
  // Keeps bytes of a next request that came with the last one.
  boost::beast::flat_buffer buffer_;
  RequestHeadScan head_scan_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  // The body's bytes on the wire so far, chunk framing included.
  std::size_t body_wire_bytes_ = 0;
  // Counts each chunk against the body's bound; the parser holds it by reference.
  std::function<void(std::uint64_t, boost::beast::string_view, boost::beast::error_code&)> count_chunk_;
  std::size_t served_ = 0;
  bool keep_alive_ = false;
  bool closed_ = false;
  // The answer being written, and how far; kept while a write waits on the socket.
  std::optional<HttpResponse> response_;
  std::optional<boost::beast::http::response_serializer<AnswerBody>> serializer_;
};

}  // namespace vek::server
