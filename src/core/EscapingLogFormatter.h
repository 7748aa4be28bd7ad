#pragma once
// The server's line formatter: the library's pattern around a message whose control characters
// are escaped (see EscapeLogText). It sits on every sink, so no call site has to remember to
// escape what a client sent, and no message can forge a line, whatever road it took.
#include <memory>
#include <string>

#include <spdlog/formatter.h>
#include <spdlog/pattern_formatter.h>

namespace vek::server {

class EscapingLogFormatter final : public spdlog::formatter {
 public:
  // The library's default pattern when none is given.
  EscapingLogFormatter();
  explicit EscapingLogFormatter(std::string pattern);

  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override;
  std::unique_ptr<spdlog::formatter> clone() const override;

 private:
  explicit EscapingLogFormatter(std::unique_ptr<spdlog::formatter> pattern);

  std::unique_ptr<spdlog::formatter> pattern_;
};

}  // namespace vek::server
