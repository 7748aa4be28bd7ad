/*
 * Builds the server's logger, with the console sink first and the file sink after it, and the
 * console-only logger used before the file opens; both escape every message with the same
 * formatter and flush after each line.
 */
#include "core/Logger.h"

#include <spdlog/spdlog.h>

#include <utility>

#include "core/ConsoleLogSink.h"
#include "core/EscapingLogFormatter.h"

namespace vek::server {

std::shared_ptr<spdlog::logger> MakeServerLogger(const std::string& name, const std::string& logPath,
                                                 const LogFileLimits& limits,
                                                 std::shared_ptr<ConsoleLogSink> console) {
  if (!console) console = std::make_shared<ConsoleLogSink>();
  // The file sink gets the console too, so its own warnings reach it; it throws before any logger
  // is registered when the file cannot be opened.
  auto file = std::make_shared<LogFileSink>(logPath, limits, console);
  auto logger = std::make_shared<spdlog::logger>(name, spdlog::sinks_init_list{console, file});
  logger->set_formatter(std::make_unique<EscapingLogFormatter>());
  logger->flush_on(spdlog::level::trace);
  // The empty name is the default logger's: a server named "" still starts, unregistered.
  if (!spdlog::get(name)) spdlog::register_logger(logger);
  // Logged after the formatter is set, so this warning is escaped and written on both sinks.
  const std::string cannot_move_aside = file->CannotMoveAside();
  if (!cannot_move_aside.empty()) logger->warn("{}", cannot_move_aside);
  return logger;
}

std::shared_ptr<spdlog::logger> MakeConsoleLogger(std::shared_ptr<ConsoleLogSink> console) {
  auto logger = std::make_shared<spdlog::logger>("", std::move(console));
  logger->set_formatter(std::make_unique<EscapingLogFormatter>());
  logger->flush_on(spdlog::level::trace);
  return logger;
}

void StopConsole(const spdlog::logger& logger) {
  for (const spdlog::sink_ptr& sink : logger.sinks()) {
    if (const auto console = std::dynamic_pointer_cast<ConsoleLogSink>(sink)) console->Stop();
  }
}

}  // namespace vek::server
