#pragma once
// The places of the web API's work on the worker pool, in all and per address (the bounds are in
// WebApiLimits.h). A request takes a place before its work is posted and holds it until that work
// is done or dropped, whichever pool runs it, so a crowd of requests that a slow backend holds up
// takes only so many of the web API's connections. Work that has not begun when the bound closes
// (the stop), or that its pool drops unrun, is refused instead of being left without an answer.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include <boost/asio/ip/address.hpp>

namespace vek::server {

class PoolWorkBound : public std::enable_shared_from_this<PoolWorkBound> {
 public:
  // One request's place, given back when the last reference to it goes.
  class Place {
   public:
    Place(std::shared_ptr<PoolWorkBound> bound, std::uint64_t id, boost::asio::ip::address from);
    // Runs the refusal if the work never began: its pool dropped it.
    ~Place();
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;

    // Whether the work may go on; false once the bound has closed, which has refused it already.
    bool Begin();

   private:
    const std::shared_ptr<PoolWorkBound> bound_;
    const std::uint64_t id_;
    const boost::asio::ip::address from_;
  };

  PoolWorkBound(std::size_t max_per_address, std::size_t max_total);

  // A place for work of this address, or none when the address or all of them hold as many as they
  // may, or the bound has closed. refuse answers the request should its work be dropped before it
  // begins. Thread-safe, as is everything here.
  std::shared_ptr<Place> Take(const boost::asio::ip::address& from, std::function<void()> refuse);
  // For the stop: every later request finds no place, and the work that has not begun is refused now.
  void Close();

 private:
  // The refusal of work that has not begun, taken out; empty once it has begun or been refused.
  std::function<void()> Withdraw(std::uint64_t id);
  void GiveBack(const boost::asio::ip::address& from);

  const std::size_t max_per_address_;
  const std::size_t max_total_;
  // Guards the fields below.
  mutable std::mutex mutex_;
  bool closed_ = false;
  std::uint64_t next_id_ = 1;
  std::size_t taken_ = 0;
  std::map<boost::asio::ip::address, std::size_t> per_address_;
  // The refusals of the places whose work has not begun, by place.
  std::map<std::uint64_t, std::function<void()>> not_begun_;
};

}  // namespace vek::server
