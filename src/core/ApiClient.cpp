#include "core/ApiClient.h"

#include <fmt/format.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/AddressExtras.h"
#include "core/AsciiCase.h"
#include "core/NameLookup.h"
#include "wire/Vyjson.h"

namespace vek::server {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using SteadyClock = std::chrono::steady_clock;

// What ended a call that got no answer, and its short name.
struct Ending {
  ApiFailure failure = ApiFailure::None;
  const char* name = "";
};

// What ended a call whose look-up gave no address to call.
Ending LookupEnding(NameLookup::Failure failure) {
  switch (failure) {
    case NameLookup::Failure::NoAnswer:
      return {ApiFailure::LookupTimeout, "ConnectionTimeout"};
    case NameLookup::Failure::Refused:
      return {ApiFailure::NameServersRefused, "Connection"};
    case NameLookup::Failure::Unreachable:
      return {ApiFailure::NameServersUnreachable, "Connection"};
    case NameLookup::Failure::UnreachableOverTcp:
      return {ApiFailure::LookupTcpUnreachable, "Connection"};
    case NameLookup::Failure::ClosedOverTcp:
      return {ApiFailure::LookupTcpClosed, "Connection"};
    case NameLookup::Failure::OnlyUncallable:
      return {ApiFailure::UncallableAddress, "Connection"};
    case NameLookup::Failure::None:
    case NameLookup::Failure::Unknown:
      break;
  }
  return {ApiFailure::Unresolved, "Connection"};
}

// The host as an authority names it: an IPv6 address in brackets, so that its colons are not
// taken for the port's.
std::string AuthorityHost(std::string_view host) {
  const std::string bare(host);
  boost::system::error_code not_ipv6;
  net::ip::make_address_v6(bare, not_ipv6);
  return not_ipv6 ? bare : "[" + bare + "]";
}

// One call on a connection of its own, its handlers run on the calling thread by Run: the name's
// look-up, the connection, the request and the answer. Its deadlines run on the steady clock, not
// the server's injectable one: they bound real time spent on a real socket, and a test that moves
// the server's clock must not cut a call it holds.
class Call {
 public:
  Call(const ApiEndpointConfig& endpoint, const ApiTimeouts& timeouts, const std::string& name_servers,
       http::request<http::string_body> request)
      : endpoint_(endpoint),
        timeouts_(timeouts),
        name_servers_(name_servers),
        request_(std::move(request)),
        buffer_(kMaxApiAnswerLineBytes) {
    NewParser();
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  net::io_context& Io() { return io_; }

  // Runs the call to its end, or until the io_context is stopped: then nothing, as neither an
  // answer nor a failure came.
  std::optional<ApiResult> Run() {
    const auto began = SteadyClock::now();
    connect_by_ = began + std::min<SteadyClock::duration>(timeouts_.connect, timeouts_.deadline);
    deadline_ = began + timeouts_.deadline;
    Resolve();
    io_.run();
    return std::move(result_);
  }

 private:
  // Each head's parser takes what is left of the bound for all the heads of the answer.
  void NewParser() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(head_bytes_left_));
    parser_->body_limit(kMaxApiAnswerBytes);
  }

  void Resolve() {
    const std::string& host = endpoint_.host;
    // The start refuses such a host; whoever hands one over all the same gets no call either.
    if (CallableHostExtras(host) != 0) return Fail({ApiFailure::Unresolved, "Connection"});
    const auto port = static_cast<std::uint16_t>(endpoint_.port);
    boost::system::error_code not_an_address;
    const net::ip::address address = net::ip::make_address(host, not_an_address);
    if (!not_an_address) {
      Connect({tcp::endpoint(address, port)});
      return;
    }
    // The look-up is a wait of this call like the connection: its time-out ends it, and the stop
    // cuts it with the call. An empty host, or a text that is no host name (one with credentials
    // in it), fails at once, asking no name server.
    lookup_timer_.expires_at(connect_by_);
    lookup_timer_.async_wait([this](const boost::system::error_code& error) {
      if (error) return;
      lookup_.reset();
      Fail(LookupEnding(NameLookup::Failure::NoAnswer));
    });
    lookup_.emplace(io_, name_servers_);
    lookup_->Start(host, port, [this](NameLookup::Found found) {
      lookup_timer_.cancel();
      lookup_.reset();
      if (found.failure != NameLookup::Failure::None) return Fail(LookupEnding(found.failure));
      Connect(std::move(found.endpoints));
    });
  }

  void Connect(std::vector<tcp::endpoint> endpoints) {
    endpoints_ = std::move(endpoints);
    stream_.expires_at(connect_by_);
    stream_.async_connect(endpoints_, [this](const boost::system::error_code& error, const tcp::endpoint&) {
      if (error == beast::error::timeout) return Fail({ApiFailure::ConnectTimeout, "ConnectionTimeout"});
      if (error) return Fail({ApiFailure::Refused, "Connection"});
      Send();
    });
  }

  void Send() {
    stream_.expires_at(deadline_);
    http::async_write(stream_, request_, [this](const boost::system::error_code& error, std::size_t) {
      if (error == beast::error::timeout) return Fail({ApiFailure::NoAnswer, "Write"});
      if (error) return Fail({ApiFailure::Broken, "Write"});
      Receive();
    });
  }

  // The head first, on its own: read with the body, a length past the bound would be taken as the
  // size to make room for before the bound's refusal counts. Interim answers (1xx) before the real
  // one are read past, their heads counted in the head's bound, so endless ones end the call there;
  // a switch to another protocol (101) leaves no HTTP answer to read.
  void Receive() {
    http::async_read_header(stream_, buffer_, *parser_,
                            [this](const boost::system::error_code& error, std::size_t head_bytes) {
                              if (error) return Fail(EndingOf(error));
                              const unsigned status = parser_->get().result_int();
                              if (status == 101) return Fail({ApiFailure::Broken, "Read"});
                              if (status / 100 == 1) {
                                head_bytes_left_ -= std::min(head_bytes, head_bytes_left_);
                                NewParser();
                                return Receive();
                              }
                              ReceiveBody();
                            });
  }

  void ReceiveBody() {
    http::async_read(stream_, buffer_, *parser_, [this](const boost::system::error_code& error, std::size_t) {
      if (error) return Fail(EndingOf(error));
      http::response<http::string_body> answer = parser_->release();
      result_ = ApiResult{ApiResponse{static_cast<int>(answer.result_int()), std::move(answer.body())},
                          ApiFailure::None, "", ""};
      Close();
    });
  }

  Ending EndingOf(const boost::system::error_code& error) const {
    if (error == beast::error::timeout) return {ApiFailure::NoAnswer, "Read"};
    if (error == http::error::body_limit) return {ApiFailure::TooLarge, "Canceled"};
    if (error == http::error::header_limit) return {ApiFailure::HeadTooLarge, "Read"};
    // The read-ahead is full: of a head not yet whole, or of one chunk-size line.
    if (error == http::error::buffer_overflow) {
      return parser_->is_header_done() ? Ending{ApiFailure::ChunkLineTooLong, "Read"}
                                       : Ending{ApiFailure::HeadTooLarge, "Read"};
    }
    return {ApiFailure::Broken, "Read"};
  }

  void Fail(Ending ending) {
    result_ = ApiResult{std::nullopt, ending.failure, ending.name, ""};
    Close();
  }

  void Close() {
    boost::system::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

  const ApiEndpointConfig& endpoint_;
  const ApiTimeouts& timeouts_;
  const std::string& name_servers_;
  // First: the handlers left waiting when the call is cut go with it, after the socket and the
  // look-up.
  net::io_context io_{1};
  std::optional<NameLookup> lookup_;
  net::steady_timer lookup_timer_{io_};
  beast::tcp_stream stream_{io_};
  std::vector<tcp::endpoint> endpoints_;
  http::request<http::string_body> request_;
  beast::flat_buffer buffer_;
  std::size_t head_bytes_left_ = kMaxApiAnswerHeadBytes;
  std::optional<http::response_parser<http::string_body>> parser_;
  SteadyClock::time_point connect_by_;
  SteadyClock::time_point deadline_;
  std::optional<ApiResult> result_;
};

}  // namespace

class ApiClient::InFlight {
 public:
  // Whether the call may run: false after Stop. It is cut at Stop until Leave.
  bool Enter(Call& call) {
    std::lock_guard lock(mutex_);
    if (stopped_) return false;
    calls_.push_back(&call);
    return true;
  }
  void Leave(Call& call) {
    std::lock_guard lock(mutex_);
    std::erase(calls_, &call);
  }
  // A call stopped before its io_context runs returns at once when it does.
  void Stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    for (Call* call : calls_) call->Io().stop();
  }

 private:
  std::mutex mutex_;
  std::vector<Call*> calls_;
  bool stopped_ = false;
};

bool ApiResult::NeverSent() const {
  switch (failure) {
    case ApiFailure::Refused:
    case ApiFailure::Unresolved:
    case ApiFailure::LookupTimeout:
    case ApiFailure::NameServersRefused:
    case ApiFailure::NameServersUnreachable:
    case ApiFailure::LookupTcpUnreachable:
    case ApiFailure::LookupTcpClosed:
    case ApiFailure::UncallableAddress:
    case ApiFailure::ConnectTimeout:
      return true;
    default:
      return false;
  }
}

bool ApiResult::PastABound() const {
  return failure == ApiFailure::TooLarge || failure == ApiFailure::HeadTooLarge ||
         failure == ApiFailure::ChunkLineTooLong;
}

ApiClient::ApiClient(const ApiEndpointConfig& endpoint, const ApiTimeouts& timeouts,
                     ApiAuthorization authorization, std::string name_servers)
    : endpoint_(endpoint),
      timeouts_(timeouts),
      authorization_(authorization),
      name_servers_(std::move(name_servers)),
      in_flight_(std::make_unique<InFlight>()) {}

ApiClient::~ApiClient() = default;

ApiResult ApiClient::Failed(ApiFailure failure, std::string error_name) const {
  ApiResult result;
  result.failure = failure;
  result.cause = Cause(failure, error_name);
  result.error_name = std::move(error_name);
  return result;
}

ApiResult ApiClient::Get(const std::string& path) const {
  return Send({"GET", path, "", std::nullopt});
}

ApiResult ApiClient::Send(const ApiRequest& request) const {
  http::request<http::string_body> out(http::string_to_verb(request.method), request.target, 11);
  const std::string host = AuthorityHost(endpoint_.host);
  out.set(http::field::host, endpoint_.port == 80 ? host : fmt::format("{}:{}", host, endpoint_.port));
  if (authorization_ == ApiAuthorization::Header) out.set(http::field::authorization, endpoint_.token);
  if (request.content_type) out.set(http::field::content_type, *request.content_type);
  out.body() = request.body;
  out.keep_alive(false);
  out.prepare_payload();

  Call call(endpoint_, timeouts_, name_servers_, std::move(out));
  if (!in_flight_->Enter(call)) return Failed(ApiFailure::Stopped, "Canceled");
  std::optional<ApiResult> result = call.Run();
  in_flight_->Leave(call);
  if (!result) return Failed(ApiFailure::Stopped, "Canceled");
  if (!result->response) return Failed(result->failure, std::move(result->error_name));
  return std::move(*result);
}

ApiResult ApiClient::Post(const std::string& path, const std::string& body,
                          const std::string& content_type) const {
  return Send({"POST", path, body, content_type});
}

ApiResult ApiClient::Put(const std::string& path) const {
  return Send({"PUT", path, "", std::nullopt});
}

void ApiClient::PostJson(const std::string& path, const nlohmann::json& body) const {
  Post(path, vyjson::dump(body, -1, nlohmann::json::error_handler_t::replace), "application/json");
}

void ApiClient::Stop() const {
  in_flight_->Stop();
}

std::string ApiClient::Where() const {
  const std::string_view host = endpoint_.host;
  // Credentials written into the address ("user:password@host") never reach a line.
  const std::size_t at = host.rfind('@');
  if (at == std::string_view::npos) return fmt::format("{}:{}", AuthorityHost(host), endpoint_.port);
  return fmt::format("***@{}:{}", AuthorityHost(host.substr(at + 1)), endpoint_.port);
}

std::string ApiClient::DescribeFailure(const ApiResult& result) const {
  if (result.response) return fmt::format("HTTP status {} from {}", result.response->status, Where());
  return Cause(result.failure, result.error_name);
}

std::chrono::seconds::rep ApiClient::ConnectSeconds() const {
  return std::min(timeouts_.connect, timeouts_.deadline).count();
}

std::string ApiClient::Cause(ApiFailure failure, const std::string& error_name) const {
  switch (failure) {
    case ApiFailure::None:
      break;
    case ApiFailure::Refused:
      return fmt::format("connection refused by {}", Where());
    case ApiFailure::Unresolved:
      return fmt::format("the host name of {} could not be resolved", Where());
    case ApiFailure::LookupTimeout:
      return fmt::format("no answer from the name servers about the host name of {} within {} s", Where(),
                         ConnectSeconds());
    case ApiFailure::NameServersRefused:
      return fmt::format("the name servers refused or failed to resolve the host name of {}", Where());
    case ApiFailure::NameServersUnreachable:
      return fmt::format("no name server could be reached to resolve the host name of {}", Where());
    case ApiFailure::LookupTcpUnreachable:
      return fmt::format(
          "the name servers' answer about the host name of {} was too long for UDP, and no name server could be reached over TCP to ask again",
          Where());
    case ApiFailure::LookupTcpClosed:
      return fmt::format(
          "the name servers' answer about the host name of {} was too long for UDP, and over TCP the name servers closed the connection without answering",
          Where());
    case ApiFailure::UncallableAddress:
      return fmt::format(
          "the name servers answered only addresses no service can have (unspecified, broadcast or multicast, such as 0.0.0.0, ::, 255.255.255.255 or 224.0.0.1) for the host name of {}, which are never called",
          Where());
    case ApiFailure::ConnectTimeout:
      return fmt::format("no connection to {} within {} s", Where(), ConnectSeconds());
    case ApiFailure::NoAnswer:
      return fmt::format("no answer within {} s from {}", timeouts_.deadline.count(), Where());
    case ApiFailure::Broken:
      return fmt::format("the connection to {} ended before an answer ({})", Where(), error_name);
    case ApiFailure::TooLarge:
      return fmt::format("an answer over {} bytes from {}", kMaxApiAnswerBytes, Where());
    case ApiFailure::HeadTooLarge:
      return fmt::format("an answer whose status line and headers run over {} bytes from {}",
                         kMaxApiAnswerHeadBytes, Where());
    case ApiFailure::ChunkLineTooLong:
      return fmt::format("an answer with a chunk-size line over {} bytes from {}", kMaxApiAnswerLineBytes,
                         Where());
    case ApiFailure::Stopped:
      return fmt::format("the request to {} was cut short by the stop", Where());
  }
  return fmt::format("no answer from {} ({})", Where(), error_name);
}

std::string EncodePathSegment(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // A segment of only dots would be taken as "this folder" or "the folder above" by anything
  // that tidies the path on the way, so its dots are written as %2E too.
  const bool dot_segment = text == "." || text == "..";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved =
        !dot_segment && (IsAsciiLetterOrDigit(c) || c == '-' || c == '.' || c == '_' || c == '~');
    if (unreserved) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kDigits[byte >> 4]);
      out.push_back(kDigits[byte & 0xF]);
    }
  }
  return out;
}

}  // namespace vek::server
