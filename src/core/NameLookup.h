#pragma once
// A host name's addresses, asked with c-ares on the io_context of the call that needs them: the
// look-up is one more wait of that call, so the call's deadline holds it and the call's end (its
// time-out, or the stop) cuts it at once. It runs no thread and leaves none behind, unlike the
// system's resolver, whose look-up cannot be cut. /etc/hosts is read first, as the system does.
//
// The name servers are those of /etc/resolv.conf, unless the variable VEK_NAME_SERVERS names
// others when the server starts (NameServers.h), or a client is given its own.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace vek::server {

class NameLookup {
 public:
  // Why a look-up gave no address to call: the step that failed, for the call's line.
  enum class Failure {
    None,
    NoAnswer,     // no name server answered within the tries
    Refused,      // the name servers refused the question or failed at it (REFUSED, SERVFAIL, YXDOMAIN...)
    Unreachable,  // no name server could be reached, or none can be asked
    UnreachableOverTcp,  // an answer too long for UDP, and no name server reached over TCP
    ClosedOverTcp,       // an answer too long for UDP, and the TCP connection closed unanswered
    Unknown,             // no such name, or no address for it; or a text that is no host name
    OnlyUncallable,      // only addresses no service can have came (IsNoServiceAddress): an
                         // unspecified one, which a connection would take to this machine, a
                         // broadcast or a multicast one; never a destination
  };

  // The addresses found, in the order to try them, or why there are none.
  struct Found {
    std::vector<boost::asio::ip::tcp::endpoint> endpoints;
    Failure failure = Failure::None;
  };

  // name_servers: as VEK_NAME_SERVERS, or empty for the process's own.
  NameLookup(boost::asio::io_context& io, const std::string& name_servers);
  // Cuts a look-up in flight; its handler is never called.
  ~NameLookup();
  NameLookup(const NameLookup&) = delete;
  NameLookup& operator=(const NameLookup&) = delete;

  // Asks for the addresses of host (a host name, not an address), each with the port; done is
  // called on the io_context, never from within Start. One look-up for each NameLookup.
  void Start(const std::string& host, std::uint16_t port, std::function<void(Found)> done);

 private:
  class Channel;
  std::shared_ptr<Channel> channel_;
  // False when the name servers given cannot be used: every look-up then fails, and none falls
  // back to other name servers.
  bool ready_ = true;
};

}  // namespace vek::server
