#pragma once
// A logger whose messages a test reads back, in order, without the pattern's decoration.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <spdlog/logger.h>
#include <spdlog/sinks/ringbuffer_sink.h>

namespace vek::test {

class CapturedLog {
 public:
  CapturedLog()
      : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(kKeptLines)),
        logger_(std::make_shared<spdlog::logger>("captured", sink_)) {
    sink_->set_pattern("%v");
  }

  const std::shared_ptr<spdlog::logger>& Logger() const { return logger_; }

  std::vector<std::string> Lines() const {
    std::vector<std::string> lines = sink_->last_formatted();
    for (auto& line : lines) {
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    }
    return lines;
  }

 private:
  // More than any test logs.
  static constexpr std::size_t kKeptLines = 1000;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
  std::shared_ptr<spdlog::logger> logger_;
};

}  // namespace vek::test
