#include "core/NameLookup.h"

#include <ares.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cerrno>
#include <chrono>
#include <map>
#include <optional>
#include <utility>
#include <variant>

#include "core/AddressExtras.h"
#include "core/NameServerReplies.h"
#include "core/NameServers.h"

namespace vek::server {

namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;

// A name server's first answer is awaited this long, and twice as long at each try after; the
// calls' own time-outs end a look-up long before the tries run out.
constexpr int kFirstTryMilliseconds = 1000;
constexpr int kTries = 4;

// c-ares wants its library set up once in a process, before any channel.
bool LibraryReady() {
  static const bool ready = ares_library_init(ARES_LIB_INIT_ALL) == ARES_SUCCESS;
  return ready;
}

// The step that failed, told by c-ares's status of a look-up.
NameLookup::Failure FailureOf(int status) {
  switch (status) {
    case ARES_SUCCESS:
      return NameLookup::Failure::None;
    case ARES_ETIMEOUT:
      return NameLookup::Failure::NoAnswer;
    // c-ares's word when no name server it tried could be reached (its port unreachable), or
    // each refused (told apart by the replies: NameServerReplies).
    case ARES_ECONNREFUSED:
      return NameLookup::Failure::Unreachable;
    case ARES_EREFUSED:
    case ARES_ESERVFAIL:
    case ARES_ENOTIMP:
    case ARES_EFORMERR:
    case ARES_EBADRESP:
      return NameLookup::Failure::Refused;
    default:
      return NameLookup::Failure::Unknown;
  }
}

// The address of one answer, when it is of a kind a connection can take.
std::optional<net::ip::address> AddressOf(const ares_addrinfo_node& node) {
  if (node.ai_family == AF_INET && node.ai_addrlen >= sizeof(sockaddr_in)) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(node.ai_addr);
    return net::ip::address_v4(ntohl(v4->sin_addr.s_addr));
  }
  if (node.ai_family == AF_INET6 && node.ai_addrlen >= sizeof(sockaddr_in6)) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(node.ai_addr);
    net::ip::address_v6::bytes_type bytes;
    std::copy(std::begin(v6->sin6_addr.s6_addr), std::end(v6->sin6_addr.s6_addr), bytes.begin());
    return net::ip::address_v6(bytes, v6->sin6_scope_id);
  }
  return std::nullopt;
}

}  // namespace

// The c-ares channel of one look-up, with a wait on the io_context for each socket it reads or
// writes and for its next time-out. Every handler holds it weakly: one that comes after the look-up
// has ended finds nothing and does nothing.
class NameLookup::Channel : public std::enable_shared_from_this<Channel> {
 public:
  explicit Channel(net::io_context& io) : io_(io), timer_(io) {}
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  ~Channel() {
    ending_ = true;
    // Closes its sockets (each told to SocketState first) and ends its query (told to Answered).
    if (channel_ != nullptr) ares_destroy(channel_);
    for (auto& [socket, watch] : watches_) watch->descriptor.release();
  }

  // False when no look-up can be made with these name servers.
  bool Open(const std::string& name_servers) {
    if (!LibraryReady()) return false;
    ares_options options{};
    options.sock_state_cb = &Channel::SocketState;
    options.sock_state_cb_data = this;
    options.timeout = kFirstTryMilliseconds;
    options.tries = kTries;
    if (ares_init_options(&channel_, &options,
                          ARES_OPT_SOCK_STATE_CB | ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES) != ARES_SUCCESS) {
      channel_ = nullptr;
      return false;
    }
    ares_set_socket_functions(channel_, &kSocketFunctions, this);
    const std::string& servers = name_servers.empty() ? NameServersVariable() : name_servers;
    if (!servers.empty()) {
      const std::variant<std::string, NameServersFault> read = ReadNameServers(servers);
      const std::string* list = std::get_if<std::string>(&read);
      if (list == nullptr || ares_set_servers_ports_csv(channel_, list->c_str()) != ARES_SUCCESS)
        return false;
    }
    ares_addr_port_node* asked = nullptr;
    if (ares_get_servers_ports(channel_, &asked) != ARES_SUCCESS) return false;
    for (const ares_addr_port_node* server = asked; server != nullptr; server = server->next) {
      replies_.Asking(server->family, &server->addr, server->udp_port);
    }
    ares_free_data(asked);
    return true;
  }

  void Start(const std::string& host, std::uint16_t port, std::function<void(Found)> done) {
    port_ = port;
    done_ = std::move(done);
    ares_addrinfo_hints hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    ares_getaddrinfo(channel_, host.c_str(), nullptr, &hints, &Channel::Answered, this);
    EndIfNoneReachable();
    Rearm();
  }

  // The end of a look-up that could not begin, told as every end is.
  void Unresolved(Failure failure, std::function<void(Found)> done) {
    net::post(io_, [done = std::move(done), failure] { done(Found{{}, failure}); });
  }

 private:
  // A socket c-ares opens, wants to read or write, or closes.
  struct Watch {
    Watch(net::io_context& io, int socket, std::uint64_t id) : descriptor(io, socket), id(id) {}
    net::posix::stream_descriptor descriptor;
    // Which of its waits c-ares wants, and which are waiting now.
    bool read = false;
    bool write = false;
    bool reading = false;
    bool writing = false;
    // Told from a later socket that c-ares opens under the same number.
    std::uint64_t id;
  };

  // The system's own socket calls, each told to replies_ (with errno kept for c-ares). c-ares sets
  // up no socket it is given this way: each is made non-blocking and closed at exec here.
  static NameServerReplies& RepliesOf(void* data) { return static_cast<Channel*>(data)->replies_; }
  static ares_socket_t OpenSocket(int domain, int type, int protocol, void* data) {
    const int socket = ::socket(domain, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
    const int error = errno;
    if (socket >= 0) RepliesOf(data).Opened(socket, type);
    errno = error;
    return socket;
  }
  static int CloseSocket(ares_socket_t socket, void* data) {
    RepliesOf(data).Closed(socket);
    return ::close(socket);
  }
  static int ConnectSocket(ares_socket_t socket, const sockaddr* address, ares_socklen_t length, void* data) {
    const int result = ::connect(socket, address, length);
    const int error = errno;
    RepliesOf(data).Connected(socket, address, result, error);
    errno = error;
    return result;
  }
  // TCP reads name no peer (from is null), and come in pieces.
  static ares_ssize_t Receive(ares_socket_t socket, void* buffer, std::size_t size, int flags, sockaddr* from,
                              ares_socklen_t* from_length, void* data) {
    const ssize_t bytes = ::recvfrom(socket, buffer, size, flags, from, from_length);
    const int error = errno;
    RepliesOf(data).Received(socket, buffer, bytes, error, from != nullptr);
    errno = error;
    return bytes;
  }
  static ares_ssize_t Send(ares_socket_t socket, const iovec* parts, int count, void* data) {
    const ssize_t bytes = ::writev(socket, parts, count);
    const int error = errno;
    RepliesOf(data).Sent(socket, bytes, error);
    errno = error;
    return bytes;
  }
  static constexpr ares_socket_functions kSocketFunctions{&OpenSocket, &CloseSocket, &ConnectSocket, &Receive,
                                                          &Send};

  static void SocketState(void* data, ares_socket_t socket, int readable, int writable) {
    auto* self = static_cast<Channel*>(data);
    // No exception may cross c-ares; a socket left unwatched ends with the look-up's time-out.
    try {
      self->Watched(socket, readable != 0, writable != 0);
    } catch (...) {
    }
  }

  void Watched(int socket, bool read, bool write) {
    auto found = watches_.find(socket);
    if (!read && !write) {
      // c-ares closes the socket itself, just after: the waits end, the socket stays open.
      if (found != watches_.end()) {
        found->second->descriptor.release();
        watches_.erase(found);
      }
      return;
    }
    if (found == watches_.end()) {
      found = watches_.emplace(socket, std::make_unique<Watch>(io_, socket, ++next_id_)).first;
    }
    found->second->read = read;
    found->second->write = write;
    if (!ending_) Wait(socket);
  }

  // The handler of a wait for the socket numbered so, while it is the one c-ares opened as id.
  auto Ready(int socket, std::uint64_t id, bool read) {
    return [weak = weak_from_this(), socket, id, read](const boost::system::error_code& error) {
      const std::shared_ptr<Channel> self = weak.lock();
      if (!self || self->ending_) return;
      const auto found = self->watches_.find(socket);
      if (found == self->watches_.end() || found->second->id != id) return;
      (read ? found->second->reading : found->second->writing) = false;
      if (error == net::error::operation_aborted) return;
      if (read) {
        ares_process_fd(self->channel_, socket, ARES_SOCKET_BAD);
      } else {
        ares_process_fd(self->channel_, ARES_SOCKET_BAD, socket);
      }
      self->EndIfNoneReachable();
      if (self->ending_) return;
      self->Wait(socket);
      self->Rearm();
    };
  }

  // Waits for what c-ares wants of the socket, and is not waited for yet.
  void Wait(int socket) {
    const auto found = watches_.find(socket);
    if (found == watches_.end()) return;
    Watch& watch = *found->second;
    if (watch.read && !watch.reading) {
      watch.reading = true;
      watch.descriptor.async_wait(net::posix::stream_descriptor::wait_read, Ready(socket, watch.id, true));
    }
    if (watch.write && !watch.writing) {
      watch.writing = true;
      watch.descriptor.async_wait(net::posix::stream_descriptor::wait_write, Ready(socket, watch.id, false));
    }
  }

  // Sets the timer to c-ares's next time-out, while a query waits.
  void Rearm() {
    if (ending_) return;
    timeval wait{};
    if (ares_timeout(channel_, nullptr, &wait) == nullptr) {
      timer_.cancel();
      return;
    }
    timer_.expires_after(std::chrono::seconds(wait.tv_sec) + std::chrono::microseconds(wait.tv_usec));
    timer_.async_wait([weak = weak_from_this()](const boost::system::error_code& error) {
      const std::shared_ptr<Channel> self = weak.lock();
      if (!self || self->ending_ || error == net::error::operation_aborted) return;
      ares_process_fd(self->channel_, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
      self->EndIfNoneReachable();
      self->Rearm();
    });
  }

  // Every name server told unreachable: no try left can be answered, so the look-up ends now
  // rather than when c-ares gives up on a try whose "port unreachable" another try took.
  void EndIfNoneReachable() {
    if (ending_ || !done_ || !replies_.NoneReachable()) return;
    net::post(io_, [done = std::move(done_)] { done(Found{{}, Failure::Unreachable}); });
  }

  static void Answered(void* data, int status, int /*timeouts*/, ares_addrinfo* result) {
    auto* self = static_cast<Channel*>(data);
    Found found{{}, self->replies_.Told(FailureOf(status))};
    bool uncallable = false;
    if (status == ARES_SUCCESS && result != nullptr) {
      for (const ares_addrinfo_node* node = result->nodes; node != nullptr; node = node->ai_next) {
        const std::optional<net::ip::address> address = AddressOf(*node);
        if (!address) continue;
        // What a name-blocking or a broken name server answers: skipped, so that only an address a
        // service can have is called.
        if (IsNoServiceAddress(*address)) {
          uncallable = true;
          continue;
        }
        found.endpoints.emplace_back(*address, self->port_);
      }
    }
    if (found.failure == Failure::None && found.endpoints.empty()) {
      found.failure = uncallable ? Failure::OnlyUncallable : Failure::Unknown;
    }
    if (result != nullptr) ares_freeaddrinfo(result);
    // Cut: nobody waits for it any more.
    if (self->ending_ || !self->done_) return;
    // Told on the io_context, outside c-ares: what follows may end this channel.
    net::post(self->io_, [done = std::move(self->done_), found = std::move(found)]() mutable {
      done(std::move(found));
    });
  }

  net::io_context& io_;
  ares_channel channel_ = nullptr;
  net::steady_timer timer_;
  std::map<int, std::unique_ptr<Watch>> watches_;
  std::uint64_t next_id_ = 0;
  std::uint16_t port_ = 0;
  std::function<void(Found)> done_;
  bool ending_ = false;
  NameServerReplies replies_;
};

NameLookup::NameLookup(net::io_context& io, const std::string& name_servers)
    : channel_(std::make_shared<Channel>(io)) {
  if (!channel_->Open(name_servers)) ready_ = false;
}

NameLookup::~NameLookup() = default;

void NameLookup::Start(const std::string& host, std::uint16_t port, std::function<void(Found)> done) {
  if (!ready_) return channel_->Unresolved(Failure::Unreachable, std::move(done));
  if (!vek::IsHostName(host)) return channel_->Unresolved(Failure::Unknown, std::move(done));
  channel_->Start(host, port, std::move(done));
}

}  // namespace vek::server
