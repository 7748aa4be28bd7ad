#include "support/FakeNameServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/time.h>

#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "support/FreePort.h"

namespace vek::test {

namespace {

constexpr std::size_t kHeaderBytes = 12;
constexpr unsigned kTypeA = 1;
constexpr unsigned kTypeAaaa = 28;
constexpr unsigned kRcodeNxdomain = 3;
constexpr unsigned kRcodeRefused = 5;
constexpr unsigned kRcodeYxdomain = 6;
constexpr unsigned kRcodeNotauth = 9;
constexpr unsigned kTruncated = 0x0200U;

unsigned Read16(const std::string& bytes, std::size_t at) {
  return (static_cast<unsigned char>(bytes[at]) << 8U) | static_cast<unsigned char>(bytes[at + 1]);
}

void Append16(std::string& bytes, unsigned value) {
  bytes.push_back(static_cast<char>((value >> 8U) & 0xFFU));
  bytes.push_back(static_cast<char>(value & 0xFFU));
}

// The name asked ("accounts.test") and where its question ends (after type and class); nothing
// when the question cannot be read.
bool ReadQuestion(const std::string& bytes, std::string& name, std::size_t& end) {
  std::size_t at = kHeaderBytes;
  while (at < bytes.size()) {
    const auto length = static_cast<unsigned char>(bytes[at]);
    ++at;
    if (length == 0) {
      end = at + 4;
      return end <= bytes.size();
    }
    if (length > 63 || at + length > bytes.size()) return false;
    if (!name.empty()) name += '.';
    name.append(bytes, at, length);
    at += length;
  }
  return false;
}

// The record data of each address in the list that answers a question of this type: 4 bytes for
// A, 16 for AAAA; false when the list holds a text that is no address.
bool AddressesOfType(const std::string& list, unsigned type, std::vector<std::string>& found) {
  std::istringstream addresses(list);
  std::string address;
  while (std::getline(addresses, address, ',')) {
    char bytes[16];
    if (::inet_pton(AF_INET, address.c_str(), bytes) == 1) {
      if (type == kTypeA) found.emplace_back(bytes, 4);
    } else if (::inet_pton(AF_INET6, address.c_str(), bytes) == 1) {
      if (type == kTypeAaaa) found.emplace_back(bytes, 16);
    } else {
      return false;
    }
  }
  return true;
}

bool Truncates(NameServerManner manner) {
  return manner == NameServerManner::TruncatedTcpRefused || manner == NameServerManner::TruncatedTcpClosed;
}

}  // namespace

FakeNameServer::FakeNameServer(NameServerManner manner, std::map<std::string, std::string> known)
    : manner_(manner), known_(std::move(known)) {
  socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The client asks again over TCP at the port it asked over UDP: one free for both.
  if (Truncates(manner_)) address.sin_port = htons(ReservedPort());
  socklen_t length = sizeof(address);
  bool bound = socket_ >= 0 && ::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
               ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
               ::pipe2(wake_, O_CLOEXEC) == 0;
  if (bound && Truncates(manner_)) {
    tcp_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bound = tcp_ >= 0 && ::bind(tcp_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            (manner_ != NameServerManner::TruncatedTcpClosed || ::listen(tcp_, 8) == 0);
  }
  if (!bound) {
    if (socket_ >= 0) ::close(socket_);
    if (tcp_ >= 0) ::close(tcp_);
    throw std::runtime_error("the fake name server could not bind a UDP port of 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  server_ = std::thread([this] { Serve(); });
}

FakeNameServer::~FakeNameServer() {
  const char wake = 0;
  (void)!::write(wake_[1], &wake, 1);
  server_.join();
  ::close(socket_);
  if (tcp_ >= 0) ::close(tcp_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

std::string FakeNameServer::Address() const {
  return "127.0.0.1:" + std::to_string(port_);
}

std::size_t FakeNameServer::Questions() const {
  std::lock_guard lock(mutex_);
  return questions_;
}

void FakeNameServer::Serve() {
  for (;;) {
    // A TCP socket that does not listen is left out: -1 is never polled.
    const int listening = manner_ == NameServerManner::TruncatedTcpClosed ? tcp_ : -1;
    pollfd ready[3] = {{socket_, POLLIN, 0}, {wake_[0], POLLIN, 0}, {listening, POLLIN, 0}};
    if (::poll(ready, 3, -1) < 0) continue;
    if (ready[1].revents != 0) return;
    if (ready[2].revents != 0) CloseUnanswered();
    if (ready[0].revents == 0) continue;
    char datagram[1500];
    sockaddr_storage from{};
    socklen_t from_length = sizeof(from);
    const ssize_t n =
        ::recvfrom(socket_, datagram, sizeof(datagram), 0, reinterpret_cast<sockaddr*>(&from), &from_length);
    if (n < static_cast<ssize_t>(kHeaderBytes)) continue;
    {
      std::lock_guard lock(mutex_);
      ++questions_;
    }
    if (manner_ == NameServerManner::Silent) continue;
    const std::string answer = AnswerTo(std::string(datagram, static_cast<std::size_t>(n)));
    if (answer.empty()) continue;
    ::sendto(socket_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), from_length);
  }
}

void FakeNameServer::CloseUnanswered() {
  const int connection = ::accept4(tcp_, nullptr, nullptr, SOCK_CLOEXEC);
  if (connection < 0) return;
  // The question comes at once on loopback; a client that sends none is closed all the same.
  timeval wait{.tv_sec = 2, .tv_usec = 0};
  ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
  char question[512];
  if (::recv(connection, question, sizeof(question), 0) > 0) {
    std::lock_guard lock(mutex_);
    ++questions_;
  }
  ::close(connection);
}

std::string FakeNameServer::AnswerTo(const std::string& question) const {
  std::string name;
  std::size_t end = 0;
  if (!ReadQuestion(question, name, end)) return {};
  const unsigned type = Read16(question, end - 4);
  unsigned flags = 0x8180U;
  std::vector<std::string> records;
  if (manner_ == NameServerManner::Refusing) {
    flags |= kRcodeRefused;
  } else if (manner_ == NameServerManner::NameExists) {
    flags |= kRcodeYxdomain;
  } else if (manner_ == NameServerManner::NotAuthoritative) {
    flags |= kRcodeNotauth;
  } else if (Truncates(manner_)) {
    flags |= kTruncated;
  } else if (const auto known = known_.find(name); known == known_.end()) {
    flags |= kRcodeNxdomain;
  } else if (!AddressesOfType(known->second, type, records)) {
    return {};
  }
  // The question's id and its question, a response's flags with recursion offered, one answer
  // for each address.
  std::string answer = question.substr(0, 2);
  Append16(answer, flags);
  Append16(answer, 1);
  Append16(answer, static_cast<unsigned>(records.size()));
  Append16(answer, 0);
  Append16(answer, 0);
  answer.append(question, kHeaderBytes, end - kHeaderBytes);
  for (const std::string& record : records) {
    Append16(answer, 0xC000U | kHeaderBytes);  // the name, pointing at the question's
    Append16(answer, type);
    Append16(answer, 1);  // IN
    Append16(answer, 0);
    Append16(answer, 60);  // seconds to keep it
    Append16(answer, static_cast<unsigned>(record.size()));
    answer.append(record);
  }
  return answer;
}

}  // namespace vek::test
