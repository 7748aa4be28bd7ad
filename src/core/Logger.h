#pragma once
// The server's logger: coloured lines on the console and the same lines appended to the log file.
#include <memory>
#include <string>

#include <spdlog/logger.h>

namespace vek::server {

// Named after the server; the library's default level and line pattern. Registered with the
// library under its name when that name is free, never made the library's default logger (that
// one keeps writing to the console only). Every line is flushed as it is written, so a server
// that is killed keeps its log. Throws when the log file cannot be opened.
std::shared_ptr<spdlog::logger> MakeServerLogger(const std::string& name, const std::string& logPath);

}  // namespace vek::server
