#pragma once
// The table from packet type to handler; each server has its own. Every subsystem registers its
// handlers in one function that the server's wiring calls, handing it the services they use, e.g.
//
//   void RegisterChatHandlers(rivo::HandlerSystem& handlers, const ChatArea& area) {
//     handlers.Register<packets::chat::ChatMessage, &HandleChatMessage>(rivo::kSignedInOnStrand, area);
//   }
//
// where HandleChatMessage(connection, packet, area) finds its services in the area it was
// registered with, not on each connection. A handler may also be any callable
// (Register<Body>(policy, callable)), or a function of the connection and packet alone.
//
// A registration states its policy, so no handler repeats it:
// - Session: whether the handler needs a signed-in player. The dispatcher checks it once, after
//   the body has been decoded, through the server's gate; a connection that fails it takes the
//   same road as a handler that raised. The datagram road asks the gate first and drops what fails
//   it without raising, as it drops junk: a datagram costs the same whoever sends it.
// - RunsOn: the connection's strand, for quick work; the worker pool, for anything that may wait
//   on SQLite; or a backend-wait place, for work that waits on an HTTP backend's answer (the
//   sign-in), of which there are many, so that such waits never hold the worker pool's few threads.
//   No I/O thread ever waits. The connection reads no further frame until a handler off its strand
//   has finished, so the client sees its answers in order.
//
// A strand handler whose packet only tells by its content whether the rest may wait returns a
// HandlerOutcome instead of a HandlerResult, and hands that rest on to the worker pool through it.
#include <spdlog/fwd.h>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "wire/Packet.h"
#include "wire/PacketHeader.h"
#include "wire/PacketType.h"
#include "wire/Quorvex.h"
#include "wire/rivo/HandlerOutcome.h"
#include "wire/rivo/HandlerResult.h"
#include "wire/rivo/NetForward.h"

namespace rivo {

class DualConnection;
class FairWorkPool;

enum class Session { Any, SignedIn };
enum class RunsOn { Strand, WorkerPool, BackendWait };

struct HandlerPolicy {
  Session session = Session::SignedIn;
  RunsOn runs_on = RunsOn::Strand;
};

inline constexpr HandlerPolicy kAnyOnStrand{Session::Any, RunsOn::Strand};
inline constexpr HandlerPolicy kSignedInOnStrand{Session::SignedIn, RunsOn::Strand};
inline constexpr HandlerPolicy kAnyOnWorkerPool{Session::Any, RunsOn::WorkerPool};
inline constexpr HandlerPolicy kSignedInOnWorkerPool{Session::SignedIn, RunsOn::WorkerPool};
inline constexpr HandlerPolicy kAnyOnBackendWait{Session::Any, RunsOn::BackendWait};

class HandlerSystem {
 public:
  // A handler of Body: it returns a HandlerResult, or a HandlerOutcome when it may hand work on.
  template <auto Function, class Body>
  static constexpr bool kHandlerOf =
      std::is_invocable_r_v<HandlerOutcome, decltype(Function), DualConnection&, const vek::Packet<Body>&>;
  // One that is also handed the services of its area.
  template <auto Function, class Body, class Area>
  static constexpr bool kAreaHandlerOf =
      std::is_invocable_r_v<HandlerOutcome, decltype(Function), DualConnection&, const vek::Packet<Body>&,
                            const Area&>;
  template <class Body>
  using HandlerFunction = std::function<HandlerOutcome(DualConnection&, const vek::Packet<Body>&)>;

  // The server's check of a signed-in player: admits tells without raising whether the connection
  // has one; refuse raises for one that has not, and its text is what the connection's exception
  // road logs. Both empty: every connection passes.
  struct SessionGate {
    std::function<bool(const DualConnection&)> admits;
    std::function<void(DualConnection&)> refuse;
  };

  // A decoded packet bound to its handler, to run elsewhere (the worker pool); also the rest a
  // strand handler hands on.
  using Call = HandlerOutcome::Rest;

  // One registered handler: its policy and how its packet is decoded and run.
  class Handler {
   public:
    HandlerPolicy Policy() const { return policy_; }
    vek::DatagramUse Datagram() const { return datagram_; }
    std::string_view Name() const { return name_; }
    // Whether the connection passes the policy's session check; never raises.
    bool Admits(const DualConnection& connection) const {
      return policy_.session == Session::Any || !gate_->admits || gate_->admits(connection);
    }

    // Decodes the body (the stream stands just after the header), checks the policy's session and
    // runs the handler here; the rest it hands on, if any, is the caller's to run. Raises on a body
    // that fails to decode and on a failed check.
    HandlerOutcome Run(DualConnection& connection, const vek::PacketHeader& header,
                       quorvex::read_stream& stream) const {
      return run_(*this, connection, header, stream);
    }
    // The same checks now; the handler itself runs when the call is made, and with it any rest
    // it hands on.
    Call Prepare(DualConnection& connection, const vek::PacketHeader& header,
                 quorvex::read_stream& stream) const {
      return prepare_(*this, connection, header, stream);
    }

   private:
    friend class HandlerSystem;
    using RunFn = HandlerOutcome (*)(const Handler&, DualConnection&, const vek::PacketHeader&,
                                     quorvex::read_stream&);
    using PrepareFn = Call (*)(const Handler&, DualConnection&, const vek::PacketHeader&,
                               quorvex::read_stream&);

    void CheckSession(DualConnection& connection) const {
      if (!Admits(connection)) gate_->refuse(connection);
    }

    HandlerPolicy policy_;
    vek::DatagramUse datagram_ = vek::DatagramUse::Refused;
    std::string_view name_;
    const SessionGate* gate_ = nullptr;
    RunFn run_ = nullptr;
    PrepareFn prepare_ = nullptr;
    // The registered callable, a HandlerFunction<Body>; shared so that a call prepared for the
    // worker pool holds it without copying it.
    std::shared_ptr<const void> function_;
  };

  // worker_pool runs the worker-pool handlers, shared fairly between peer addresses. Without one
  // (a test or fuzz harness) they run on the strand like the others. backend_waits runs the
  // backend-wait handlers; without it they run on the worker pool.
  explicit HandlerSystem(SessionGate signed_in_gate = {}, std::shared_ptr<FairWorkPool> worker_pool = {},
                         std::shared_ptr<FairWorkPool> backend_waits = {});
  HandlerSystem(const HandlerSystem&) = delete;
  HandlerSystem& operator=(const HandlerSystem&) = delete;

  // Adds the handler of Body under its packet type. A type that has a handler already is refused
  // with an error naming the packet: two subsystems claiming one packet is a wiring fault that
  // must stop the start-up, not leave one of them silently unheard. Registrations happen while
  // the server is built, before its first connection; the table is only read afterwards.
  template <vek::PacketBody Body>
  void Register(HandlerPolicy policy, HandlerFunction<Body> function,
                vek::PacketType type = Body::packet_type) {
    static_assert(Body::direction == vek::Direction::FromClient, "only a client packet has a handler");
    if (!function)
      throw std::logic_error("an empty handler is registered for packet " + std::string(Body::type_name));
    // Datagrams are handled one after another as they arrive; none may wait on a backend.
    if (vek::DatagramUseOf<Body>() == vek::DatagramUse::Handled && policy.runs_on != RunsOn::Strand) {
      throw std::logic_error("a packet handled by datagram cannot run on the worker pool");
    }
    Handler handler;
    handler.policy_ = policy;
    handler.datagram_ = vek::DatagramUseOf<Body>();
    handler.name_ = Body::type_name;
    handler.gate_ = &gate_;
    handler.run_ = &RunHere<Body>;
    handler.prepare_ = &PrepareCall<Body>;
    handler.function_ = std::make_shared<const HandlerFunction<Body>>(std::move(function));
    if (!table_.emplace(type, std::move(handler)).second) {
      throw std::logic_error("two handlers are registered for packet " + std::string(Body::type_name));
    }
  }

  // A handler that needs nothing but its connection and packet.
  template <vek::PacketBody Body, auto Function>
  requires kHandlerOf<Function, Body>
  void Register(HandlerPolicy policy, vek::PacketType type = Body::packet_type) {
    Register<Body>(policy, HandlerFunction<Body>(Function), type);
  }

  // A handler that is also handed the services its area was registered with, held here as long as
  // the handler is.
  template <vek::PacketBody Body, auto Function, class Area>
  requires kAreaHandlerOf<Function, Body, Area>
  void Register(HandlerPolicy policy, Area area, vek::PacketType type = Body::packet_type) {
    Register<Body>(
        policy,
        [area = std::move(area)](DualConnection& connection, const vek::Packet<Body>& packet)
            -> HandlerOutcome { return Function(connection, packet, area); },
        type);
  }

  // The handler of the type, or null when it has none.
  const Handler* Find(vek::PacketType type) const;
  bool Has(vek::PacketType type) const { return Find(type) != nullptr; }

  // Runs the handler of the header's packet type here, whatever its policy (datagrams, tests), and
  // the rest it hands on too. A type without a handler is ignored (Handled) and nothing after the
  // header is read. Exceptions pass through.
  HandlerResult Dispatch(DualConnection& connection, const vek::PacketHeader& header,
                         quorvex::read_stream& stream) const;

  // What a datagram of this type does: its handler's declaration, else the protocol's.
  vek::DatagramUse DatagramUseOf(vek::PacketType type) const;

  // Whether worker-pool handlers run on a pool of their own; else on the strand.
  bool HasWorkerPool() const { return fair_pool_ != nullptr; }
  // Runs work on the worker pool, or on a backend-wait place, in the turn of the peer address;
  // false when that address has too much work waiting already (the work is dropped). Only with a
  // worker pool.
  bool PostWork(const boost::asio::ip::address& from, std::function<void()> work,
                spdlog::logger* logger) const;
  bool PostWork(RunsOn where, const boost::asio::ip::address& from, std::function<void()> work,
                spdlog::logger* logger) const;
  // For the shutdown: drops the work that has not started and refuses more; work running finishes.
  void StopWork() const;
  // Work waiting for its turn there, over all addresses; 0 without a worker pool.
  std::size_t WaitingWork(RunsOn where) const;

 private:
  // Where work of that policy runs: the backend-wait places when there are any, else the pool.
  FairWorkPool* PoolFor(RunsOn where) const;

  template <vek::PacketBody Body>
  static vek::Packet<Body> Decode(const vek::PacketHeader& header, quorvex::read_stream& stream) {
    vek::Packet<Body> packet;
    // A body without fields is the header alone: nothing after the header is read.
    if constexpr (quorvex::field_count_v<Body> != 0) {
      packet.body = quorvex::read<Body>(stream);
    }
    packet.header = header;
    return packet;
  }

  template <vek::PacketBody Body>
  static std::shared_ptr<const HandlerFunction<Body>> FunctionOf(const Handler& handler) {
    return std::static_pointer_cast<const HandlerFunction<Body>>(handler.function_);
  }

  template <vek::PacketBody Body>
  static HandlerOutcome RunHere(const Handler& handler, DualConnection& connection,
                                const vek::PacketHeader& header, quorvex::read_stream& stream) {
    const vek::Packet<Body> packet = Decode<Body>(header, stream);
    handler.CheckSession(connection);
    return (*static_cast<const HandlerFunction<Body>*>(handler.function_.get()))(connection, packet);
  }

  template <vek::PacketBody Body>
  static Call PrepareCall(const Handler& handler, DualConnection& connection, const vek::PacketHeader& header,
                          quorvex::read_stream& stream) {
    auto packet = std::make_shared<const vek::Packet<Body>>(Decode<Body>(header, stream));
    handler.CheckSession(connection);
    return [packet, function = FunctionOf<Body>(handler)](DualConnection& on) {
      return (*function)(on, *packet).Settle(on);
    };
  }

  SessionGate gate_;
  std::shared_ptr<FairWorkPool> fair_pool_;
  std::shared_ptr<FairWorkPool> backend_waits_;
  std::unordered_map<vek::PacketType, Handler> table_;
};

}  // namespace rivo
