#include "support/LogCapture.h"

#include <algorithm>

#include "core/EscapingLogFormatter.h"

namespace vek::test {

namespace {
// More lines than any test writes.
constexpr std::size_t kKeptLines = 4096;
}  // namespace

LogCapture::LogCapture()
    : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(kKeptLines)),
      logger_(std::make_shared<spdlog::logger>("capture", sink_)) {
  // The server's own formatter, so that lines read as the server's log file has them.
  sink_->set_formatter(std::make_unique<server::EscapingLogFormatter>("[%l] %v"));
}

std::vector<std::string> LogCapture::Lines() const {
  std::vector<std::string> lines = sink_->last_formatted();
  for (std::string& line : lines) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  }
  return lines;
}

bool LogCapture::Contains(const std::string& line) const {
  const auto lines = Lines();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace vek::test
