#pragma once
// The fair waiting room in front of the pool that runs the web API's work of one kind (account
// checks, resource downloads): places per address and in all, a round of the waiting addresses and a
// waiting line with patience (the bounds are in WebApiLimits.h).
//
// Why a request passes two queues, this room and then the pool's own fair queue (FairWorkPool): a
// request of the web API holds its connection until it is answered, so what the web API's clients may
// have in flight must be bounded where a request can still be answered, at once, with "come back
// later". The room does that, and shares its places and its line among the web API's addresses. The
// pool behind it belongs to the transport, knows no HTTP and is shared with the game port's sign-ins:
// it shares its threads among every address of both, and a request with a place here waits there only
// for a thread. One queue would put the web API's answers into the transport's pool, or the sign-ins
// behind the web API's bounds.
//
// A request takes a place before its work is posted and holds it until it is answered. The bound in
// all is a share. A request that finds every place taken waits for the next one that frees, the
// waiting addresses served in turn (an address served goes to the back of the round), so an address
// holding nothing is served within one round of a crowd that asks again the moment it is answered.
// The waiting line is shared as the places are, in the order of LineStanding: a request that finds
// it full takes the line place of the newest waiting request of the address that goes last, when
// its own address goes before that one and that one holds more; that one is told to come back later
// instead. What the order needs of each address is kept for the order's bound in a fixed size
// (RecentAddresses). A request that has waited its patience and still finds no place takes the
// newest place of the address holding most, when that address holds at least two more than its own,
// whose client is told to come back later; one that finds none within its deadline is told so too.
// Waiting is bounded per address (with the places held) and in all. Work given up, work that has
// not begun when the room closes (the stop), and work its pool drops unrun are refused the same way
// rather than left without an answer; refusals are logged with their count, a line at most every so
// often.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <spdlog/fwd.h>
#include <boost/asio/ip/address.hpp>

#include "core/Clock.h"
#include "webapi/IHttpHandler.h"
#include "webapi/RecentAddresses.h"
#include "wire/RefusalReporter.h"

namespace vek::server {

class FairWaitingRoom : public std::enable_shared_from_this<FairWaitingRoom> {
 public:
  // One request's place, for its pool to run. Given back once the request is answered.
  class Place {
   public:
    Place(std::shared_ptr<FairWaitingRoom> room, std::uint64_t id);
    // Refuses the request if its work never ran: its pool dropped it.
    ~Place();
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;

    // Runs the work and answers with what it returns (500 if it throws), unless the request has
    // been refused meanwhile.
    void Run();

   private:
    const std::shared_ptr<FairWaitingRoom> room_;
    const std::uint64_t id_;
  };
  // Hands a request's place to its pool, once it has one; called outside the room's lock, from
  // the thread that asked or from the one whose request gave its place up.
  using Start = std::function<void(std::shared_ptr<Place>)>;

  // what names the work in the refusals line. At most max_total requests wait in all.
  FairWaitingRoom(std::string what, std::size_t max_per_address, std::size_t max_total,
                  std::shared_ptr<spdlog::logger> logger, std::shared_ptr<const Clock> clock);

  // Asks a place for work of this address: started at once when one is free, else the request
  // waits for one. Refused at once, when the address holds and has waiting as many as it may, or
  // as many wait in all as may and no address holding more has a request waiting, or the room has
  // closed. Thread-safe, as is everything here.
  void Take(const boost::asio::ip::address& from, std::function<HttpResponse()> work, HttpAnswer answer,
            Start start);
  // For a timer, a few times a second: refuses the requests that have waited past their deadline,
  // and gives those that have waited past their patience a place of the address holding most.
  void ServeWaiting();
  // For the stop: every later request finds no place, and the work that has not begun (waiting for
  // a place or for its pool) is refused now.
  void Close();

 private:
  struct Held {
    boost::asio::ip::address from;
    // Empty once begun.
    std::function<HttpResponse()> work;
    HttpAnswer answer;
  };
  struct Waiting {
    std::function<HttpResponse()> work;
    HttpAnswer answer;
    Start start;
    Clock::TimePoint since;
  };
  struct Address {
    // The ids of the places it holds: a later request has a higher one.
    std::set<std::uint64_t> held;
    // Its requests waiting for a place, the oldest first.
    std::deque<Waiting> waiting;
    // Its place in the round while it has requests waiting.
    std::uint64_t turn = 0;
    // What the line knows of it, as its memory had it when the address came, and since.
    RecentAddresses::Seen seen;
  };
  // What a change under the lock leaves to do once it is released: requests to refuse, and places
  // to hand to their pools.
  struct Outcome {
    std::vector<HttpAnswer> refused;
    std::vector<std::pair<Start, std::uint64_t>> started;
  };

  // The newest place of the address holding most (the newest of all such addresses), when that
  // is at least two more than holding; 0 for none. Called under the lock.
  std::uint64_t GiveUpFor(std::size_t holding) const;
  // Whether a request of this address, holding this many with its waiting ones, may take the line's
  // place of another; if so, that other is refused into the outcome. Called under the lock.
  bool MakeLineRoomLocked(const boost::asio::ip::address& from, std::size_t holding, Clock::TimePoint now,
                          Outcome& outcome);
  // Notes that the address asks now, unless it has asked unanswered since before. Called under the lock.
  void NoteAskingLocked(const boost::asio::ip::address& from, Clock::TimePoint now);
  // Enters a place for the work; its id. Called under the lock.
  std::uint64_t Grant(const boost::asio::ip::address& from, std::function<HttpResponse()> work,
                      HttpAnswer answer);
  // Takes the place out and hands back its answer; empty when it is out already. Called under the lock.
  HttpAnswer ReleaseLocked(std::uint64_t id);
  // Hands the places free to the waiting addresses in turn. Called under the lock.
  void ServeFreeLocked(Outcome& outcome);
  // Gives the oldest waiting request of this address a place. Called under the lock.
  void ServeOneLocked(const boost::asio::ip::address& from, Outcome& outcome);
  // The address's entry, made if it has none. Called under the lock.
  Address& AddressLocked(const boost::asio::ip::address& from, Clock::TimePoint now);
  // What the line knows of the address. Called under the lock.
  RecentAddresses::Seen SeenLocked(const boost::asio::ip::address& from, Clock::TimePoint now) const;
  // Keeps what the line knows of the address, in its entry if it has one and in the memory.
  // Called under the lock.
  void KeepSeenLocked(const boost::asio::ip::address& from, const RecentAddresses::Seen& seen,
                      Clock::TimePoint now);
  // Notes that a request of the address was begun at work, or answered, now. Called under the lock.
  void NoteServedLocked(const boost::asio::ip::address& from, Clock::TimePoint now);
  // Forgets an address holding and waiting nothing. Called under the lock.
  void ForgetIfIdleLocked(const boost::asio::ip::address& from);
  // Refuses and starts what the outcome says. Outside the lock.
  void Finish(Outcome outcome);
  // Answers the refused requests (none may be empty) and counts them for the log. Outside the lock.
  void Refuse(const std::vector<HttpAnswer>& answers);

  const std::string what_;
  const std::size_t max_per_address_;
  const std::size_t max_total_;
  const std::shared_ptr<spdlog::logger> logger_;
  const std::shared_ptr<const Clock> clock_;
  // Guards the fields below.
  mutable std::mutex mutex_;
  bool closed_ = false;
  std::uint64_t next_id_ = 1;
  std::uint64_t next_turn_ = 1;
  // The places held, by id.
  std::map<std::uint64_t, Held> held_;
  std::map<boost::asio::ip::address, Address> addresses_;
  // The addresses with requests waiting, by their turn.
  std::set<std::pair<std::uint64_t, boost::asio::ip::address>> round_;
  std::size_t waiting_ = 0;
  // What the line knows of the addresses seen within the order's bound, in a fixed size.
  RecentAddresses lately_;
  RefusalReporter<> refusals_;
};

}  // namespace vek::server
