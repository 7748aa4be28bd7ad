#pragma once
// The web API's open connections, counted from the moment each is accepted: one address holds only
// so many, and all together only so many. When all are taken, the oldest connection still waiting
// for a whole request makes room, so a crowd of slow clients cannot shut out an honest one.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include <boost/asio/ip/address.hpp>

namespace vek::server {

// A connection the table can have closed; Close may be called from any thread.
class IHttpConnection {
 public:
  virtual ~IHttpConnection() = default;
  virtual void Close() = 0;
};

class HttpConnectionTable {
 public:
  enum class Admission { Admitted, AddressFull, Full };
  struct Entry {
    Admission admission = Admission::Full;
    // The connection's number while admitted.
    std::uint64_t id = 0;
    // A waiting connection taken out to make room; the caller closes it.
    std::shared_ptr<IHttpConnection> displaced;
  };

  HttpConnectionTable(std::size_t max_per_address, std::size_t max_total);

  // Thread-safe, as is everything here. An admitted connection starts out waiting for a request
  // and counts until Leave.
  Entry Enter(const boost::asio::ip::address& from, std::weak_ptr<IHttpConnection> connection);
  // Whether the connection waits for (the rest of) a request, and so may make room for another.
  void SetWaiting(std::uint64_t id, bool waiting);
  void Leave(std::uint64_t id);
  // Every connection still open, to close them all.
  std::vector<std::shared_ptr<IHttpConnection>> Open() const;
  std::size_t Count() const;
  std::size_t MaxTotal() const { return max_total_; }

 private:
  struct Connection {
    boost::asio::ip::address from;
    std::weak_ptr<IHttpConnection> connection;
  };

  void Remove(std::map<std::uint64_t, Connection>::iterator at);

  const std::size_t max_per_address_;
  const std::size_t max_total_;
  // Guards the fields below.
  mutable std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  // By id, which is the order of acceptance.
  std::map<std::uint64_t, Connection> open_;
  // The ids of the connections waiting for a request, oldest first.
  std::set<std::uint64_t> waiting_;
  std::map<boost::asio::ip::address, std::size_t> per_address_;
};

}  // namespace vek::server
