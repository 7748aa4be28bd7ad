#pragma once
// A logger whose lines a test can read back while other threads write them.
#include <memory>
#include <string>
#include <vector>

#include <spdlog/logger.h>
#include <spdlog/sinks/ringbuffer_sink.h>

namespace vek::test {

class LogCapture {
 public:
  LogCapture();

  std::shared_ptr<spdlog::logger> Logger() const { return logger_; }
  // Every line so far, formatted "[level] text".
  std::vector<std::string> Lines() const;
  bool Contains(const std::string& line) const;

 private:
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
  std::shared_ptr<spdlog::logger> logger_;
};

}  // namespace vek::test
