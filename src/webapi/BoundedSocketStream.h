#pragma once
// One accepted connection of the web API as the HTTP library reads and writes it, with bounds the
// library lacks: a request's head and body may take only so many bytes, whatever their encoding,
// and a request must arrive whole within a deadline, however slowly its bytes trickle in. A
// request that passes a bound fails to read, and the connection is not used again.
#include <httplib.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vek::server {

struct StreamLimits {
  std::chrono::milliseconds read_timeout;
  std::chrono::milliseconds write_timeout;
  // From the first byte asked for to the last byte of the request.
  std::chrono::milliseconds request_deadline;
  std::size_t max_head_bytes;
  // Bytes on the wire after the head, chunk framing included.
  std::size_t max_body_bytes;
};

class BoundedSocketStream final : public httplib::Stream {
 public:
  BoundedSocketStream(int socket, const StreamLimits& limits);

  // Starts the bounds of the next request on this connection.
  void BeginRequest();
  // Whether a bound was passed or the peer went silent: the connection must close.
  bool Spent() const { return spent_; }
  // Waits up to idle for the next request to begin; false when none comes or stop() holds.
  bool WaitForRequest(std::chrono::milliseconds idle, const std::function<bool()>& stop) const;

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return socket_; }

 private:
  // Fills the buffer from the socket; false on a time-out, an error or the end of the stream.
  bool Fill();
  // Counts bytes handed to the library against the bound of the part they belong to.
  void Account(const char* bytes, std::size_t count);

  const int socket_;
  const StreamLimits limits_;
  std::array<char, 4096> buffer_{};
  std::size_t buffered_begin_ = 0;
  std::size_t buffered_end_ = 0;
  std::chrono::steady_clock::time_point deadline_{};
  bool in_head_ = true;
  // The last four bytes of the head, to find the blank line that ends it.
  std::uint32_t head_tail_ = 0;
  std::size_t head_bytes_ = 0;
  std::size_t body_bytes_ = 0;
  bool spent_ = false;
};

// The text form of an address of a connected socket ("" when unknown), and its port.
std::string SocketAddressText(int socket, bool peer, int* port = nullptr);

}  // namespace vek::server
