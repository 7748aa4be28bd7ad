#pragma once
// The server's logger: coloured lines on the console and the same lines appended to the log file,
// which is rotated so that neither a flood nor months of play can fill the disk.
#include <memory>
#include <string>

#include <spdlog/fwd.h>

#include "core/LogFileSink.h"

namespace vek::server {

class ConsoleLogSink;

// Named after the server; the library's default level and line pattern, every message's control
// characters escaped on every sink. No thread that logs waits on the console: a line it cannot
// take at once is left off it, counted and said once it takes lines again (see ConsoleLogSink).
// The current file is always logPath; older ones are named after it with a number before the
// extension (core-server.1.log is the newest of them).
// Registered with the library under its name when that name is free. Not made the library's
// default logger here: the program does that itself, so that a line logged through the default
// keeps the console's bound and reaches the file too. Every line is in the file as it is
// written, so a server that is killed keeps its log. Every file it makes is readable by the
// server's owner and group only; an existing file loses group writing and every right of others,
// when it had any, and gains none. A file that cannot be moved aside at its bound keeps every line
// up to all that the log may take on the disk, the console alone taking the lines past that (see
// LogFileSink); when its folder may not be written, the first line says so and what to do.
// Throws when the log file cannot be opened, or is a pipe or a socket (see LogFileSink).
// Writes on console when given (the one the program logged to before the file was open), else on
// a console sink of its own on standard output.
std::shared_ptr<spdlog::logger> MakeServerLogger(const std::string& name, const std::string& logPath,
                                                 const LogFileLimits& limits = {},
                                                 std::shared_ptr<ConsoleLogSink> console = nullptr);

// The log before its file is open: unnamed, on console alone, its messages escaped as the server
// logger's are.
std::shared_ptr<spdlog::logger> MakeConsoleLogger(std::shared_ptr<ConsoleLogSink> console);

// Stops the console sinks of logger (see ConsoleLogSink::Stop), so that its thread ends with the
// server; the logger still writes after.
void StopConsole(const spdlog::logger& logger);

}  // namespace vek::server
