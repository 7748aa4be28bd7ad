#pragma once
// The places of one kind of the web API's work off its event loop, per address and in all (the
// bounds are in WebApiLimits.h). A request takes a place before its work is posted and holds it
// until it is answered, so a crowd of requests that a slow backend holds up takes only so many of
// the web API's connections. The bound in all is a share: when it is full, an address holding
// fewer places than another still gets one, and the address holding the most gives up its newest,
// whose client is told to come back later. Work given up, work that has not begun when the bound
// closes (the stop), and work its pool drops unrun are refused the same way rather than left
// without an answer; refusals are logged with their count, a line at most every so often.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <spdlog/logger.h>
#include <boost/asio/ip/address.hpp>

#include "core/Clock.h"
#include "webapi/IHttpHandler.h"

namespace vek::server {

class PoolWorkBound : public std::enable_shared_from_this<PoolWorkBound> {
 public:
  // One request's place, for its pool to run. Given back once the request is answered.
  class Place {
   public:
    Place(std::shared_ptr<PoolWorkBound> bound, std::uint64_t id);
    // Refuses the request if its work never ran: its pool dropped it.
    ~Place();
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;

    // Runs the work and answers with what it returns (500 if it throws), unless the request has
    // been refused meanwhile.
    void Run();

   private:
    const std::shared_ptr<PoolWorkBound> bound_;
    const std::uint64_t id_;
  };

  // what names the work in the refusals line.
  PoolWorkBound(std::string what, std::size_t max_per_address, std::size_t max_total,
                std::shared_ptr<spdlog::logger> logger, std::shared_ptr<const Clock> clock);

  // A place for work of this address, or none, the request then refused, when the address holds
  // as many as it may, or all places are taken by addresses holding no more than one above it, or
  // the bound has closed. Thread-safe, as is everything here.
  std::shared_ptr<Place> Take(const boost::asio::ip::address& from, std::function<HttpResponse()> work,
                              HttpAnswer answer);
  // For the stop: every later request finds no place, and the work that has not begun is refused now.
  void Close();

 private:
  struct Held {
    boost::asio::ip::address from;
    // Empty once begun.
    std::function<HttpResponse()> work;
    HttpAnswer answer;
  };

  // The newest place of the address holding the most, when that is more than one above holding;
  // 0 for none. Called under the lock.
  std::uint64_t GiveUpFor(std::size_t holding) const;
  // Takes the place out and hands back its answer; empty when it is out already. Called under the lock.
  HttpAnswer ReleaseLocked(std::uint64_t id);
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
  // The places held, by id: a later request has a higher one.
  std::map<std::uint64_t, Held> held_;
  std::map<boost::asio::ip::address, std::set<std::uint64_t>> by_address_;
  std::size_t refused_since_line_ = 0;
  bool refusal_logged_ = false;
  Clock::TimePoint last_refusal_line_{};
};

}  // namespace vek::server
