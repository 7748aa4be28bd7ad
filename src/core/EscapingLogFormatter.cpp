/*
 * Wraps a library pattern formatter so that each message's payload is escaped before the pattern
 * lays out the line. format checks the payload first and hands a message needing no change
 * straight to the pattern; otherwise the pattern formats a copy of the message whose payload is
 * the escaped text. clone copies the inner pattern and wraps it again, so each clone has its own
 * pair.
 */
#include "core/EscapingLogFormatter.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "core/LogText.h"

namespace vek::server {

namespace {

// Most lines hold plain ASCII only; they go to the pattern as they are.
bool NeedsEscaping(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    // The backslash counts too, so a payload already holding one also goes through EscapeLogText.
    return byte < 0x20 || byte >= 0x7F || c == '\\';
  });
}

}  // namespace

EscapingLogFormatter::EscapingLogFormatter() : pattern_(std::make_unique<spdlog::pattern_formatter>()) {}

EscapingLogFormatter::EscapingLogFormatter(std::string pattern)
    : pattern_(std::make_unique<spdlog::pattern_formatter>(std::move(pattern))) {}

EscapingLogFormatter::EscapingLogFormatter(std::unique_ptr<spdlog::formatter> pattern)
    : pattern_(std::move(pattern)) {}

void EscapingLogFormatter::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) {
  const std::string_view payload(msg.payload.data(), msg.payload.size());
  if (!NeedsEscaping(payload)) {
    pattern_->format(msg, dest);
    return;
  }
  const std::string escaped = EscapeLogText(payload);
  spdlog::details::log_msg copy = msg;
  // The copy's payload only views escaped, which stays alive until the pattern has written dest.
  copy.payload = spdlog::string_view_t(escaped.data(), escaped.size());
  pattern_->format(copy, dest);
}

std::unique_ptr<spdlog::formatter> EscapingLogFormatter::clone() const {
  return std::unique_ptr<spdlog::formatter>(new EscapingLogFormatter(pattern_->clone()));
}

}  // namespace vek::server
